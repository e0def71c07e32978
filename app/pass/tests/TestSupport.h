// Helpers of the tool's tests: small firmware images installed as the
// program's embedded resources, and a fresh current directory for log files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/pass/PassProtection.h"
#include "platform/tests/TemporaryFolder.h"
#include "transfer/UpdateImage.h"

// Four small images that obey the image rules (a main program of version
// 5010, a loader of version 1001 at 0x10001000), each with its own byte
// pattern, so the box's memory tells which image reached it. An FPGA image
// that crosses a 64 KiB flash block boundary.
class TestImages {
public:
    // `leaveOut`: resource names that the table does not hold.
    explicit TestImages(std::set<std::wstring> leaveOut = {});
    ~TestImages();  // restores the built-in table
    TestImages(const TestImages&) = delete;
    TestImages& operator=(const TestImages&) = delete;

    std::vector<uint8_t> main, loader, fpga, spirom;

private:
    std::vector<EmbeddedResource> m_entries;
    EmbeddedResourceTable m_table{};
};

// A test row's name from its text: letters and digits kept, every run of
// other characters one "_" ("--sim-fault FLW2.blockend@0#1=crc" ->
// "sim_fault_FLW2_blockend_0_1_crc").
std::string RowNameOf(const std::string& text);

// Grants the sleep guard without asking the system: no note that varies with
// the machine's services.
class GrantingSleepGuard final : public IPassSleepGuard {
public:
    bool Acquire(std::wstring*) override { return true; }
    void Release() override {}
};

// Makes a new empty directory the current directory for the object's life.
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory();
    const std::filesystem::path& Path() const { return m_folder.Path(); }
    // The bytes of a file in it; empty when it does not exist.
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path() / name); }

private:
    testing_support::TemporaryFolder m_folder;
};
