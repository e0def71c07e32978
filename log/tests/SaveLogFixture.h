// The fixture of the SaveLog tests: a device whose log goes to a fresh
// private folder, made the current directory, with the local time fixed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "device/Device.h"
#include "platform/VirtualClock.h"
#include "platform/tests/TemporaryFolder.h"

class SaveLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_dir.Enter();
        clock->SetLocalTime({2026, 3, 4, 5, 6, 7});
    }

    std::unique_ptr<CDevice> MakeDevice(const CString& serial = L"SN42") {
        return std::make_unique<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{L"hid:1"}, HidAttributes{1, 2},
                                         HidCapabilities{128, 128}, serial);
    }

    static std::string Contents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string Stamped(const std::string& message) { return "[2026/03/04 05:06:07] " + message; }

    platform::ScopedVirtualClock clock;
    testing_support::TemporaryFolder m_dir{"zemk-savelog"};
};
