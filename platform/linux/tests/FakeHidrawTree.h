// A fake sysfs tree and /dev folder in a temporary directory, laid out as the
// kernel lays out hidraw: <sys>/class/hidraw/hidrawN/device/{uevent,
// report_descriptor}, and <dev>/hidrawN as a regular file or a FIFO. What an
// open node says about itself (the kernel's HIDIOCGRAWINFO/HIDIOCGRAWPHYS) is
// kept per node and answered by Query(), which finds the node by the inode of
// the descriptor; a test changes it to model a node that changed hands.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/HidrawBackend.h"
#include "platform/tests/TemporaryFolder.h"

namespace platform::hidraw::fake {

struct FakeInterface {
    unsigned index = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string uniq;
    std::string phys = "usb-0000:00:14.0-1/input0";
    std::string name = "ZEMK R4 B";
    std::vector<uint8_t> descriptor;
    bool withDescriptor = true;
};

enum class NodeKind { None, RegularFile, Fifo };

class FakeHidrawTree {
public:
    FakeHidrawTree() : m_root(m_folder.Path().string()) {
        // Never the real tree: without a folder of its own there is no fake one.
        if (m_root.empty()) throw std::runtime_error("no temporary folder for the fake hidraw tree");
        std::filesystem::create_directories(SysRoot() + "/class/hidraw");
        std::filesystem::create_directories(DevRoot());
    }
    FakeHidrawTree(const FakeHidrawTree&) = delete;
    FakeHidrawTree& operator=(const FakeHidrawTree&) = delete;

    // Opens the tree as it stands to every user (folders 0755, files 0644), for
    // a check that runs as a user without privileges. Call it before taking
    // rights away from a node.
    void LetEveryoneRead() const {
        namespace fs = std::filesystem;
        const fs::perms folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
        const fs::perms file =
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
        fs::permissions(m_root, folder);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root)) {
            if (entry.is_symlink()) continue;
            fs::permissions(entry.path(), entry.is_directory() ? folder : file);
        }
    }

    std::string SysRoot() const { return m_root + "/sys"; }
    std::string DevRoot() const { return m_root + "/dev"; }
    std::string NodePath(unsigned index) const { return DevRoot() + "/hidraw" + std::to_string(index); }

    void Add(const FakeInterface& interface, NodeKind node = NodeKind::RegularFile) {
        char hidId[64];
        std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", interface.vendorId, interface.productId);
        WriteUevent(interface.index, std::string("DRIVER=hid-generic\nHID_ID=") + hidId +
                                         "\nHID_NAME=" + interface.name + "\nHID_PHYS=" + interface.phys +
                                         "\nHID_UNIQ=" + interface.uniq + "\nMODALIAS=hid:b0003\n");
        if (interface.withDescriptor) {
            std::ofstream(DeviceDir(interface.index) + "/report_descriptor", std::ios::binary)
                .write(reinterpret_cast<const char*>(interface.descriptor.data()),
                       static_cast<std::streamsize>(interface.descriptor.size()));
        }
        MakeNode(interface.index, node);
        SetFacts(interface.index, NodeFacts{0x0003, interface.vendorId, interface.productId, interface.phys});
    }

    // What the node with this number says once opened.
    void SetFacts(unsigned index, const NodeFacts& facts) { (*m_facts)[index] = facts; }

    // The fake kernel's answer for an open descriptor: the facts of the node
    // file it was opened on; ENOTTY for anything else.
    NodeQuery Query() const {
        return [facts = m_facts, dev = DevRoot()](int fd, int& error) -> std::optional<NodeFacts> {
            struct stat opened {};
            if (fstat(fd, &opened) == 0) {
                for (const auto& [index, nodeFacts] : *facts) {
                    struct stat node {};
                    const std::string path = dev + "/hidraw" + std::to_string(index);
                    if (stat(path.c_str(), &node) == 0 && node.st_ino == opened.st_ino && node.st_dev == opened.st_dev)
                        return nodeFacts;
                }
            }
            error = ENOTTY;
            return std::nullopt;
        };
    }

    // A node whose uevent is given as is (for malformed entries).
    void WriteUevent(unsigned index, const std::string& uevent) {
        std::filesystem::create_directories(DeviceDir(index));
        std::ofstream(DeviceDir(index) + "/uevent") << uevent;
    }

    void MakeNode(unsigned index, NodeKind node) {
        const std::string path = NodePath(index);
        if (node == NodeKind::RegularFile) std::ofstream(path, std::ios::binary).flush();
        if (node == NodeKind::Fifo) mkfifo(path.c_str(), 0600);
    }

    // The box leaves the bus: its sysfs entry and its node go.
    void Remove(unsigned index) {
        std::filesystem::remove_all(SysRoot() + "/class/hidraw/hidraw" + std::to_string(index));
        std::filesystem::remove(NodePath(index));
        m_facts->erase(index);
    }

    std::string ReadNode(unsigned index) const {
        std::ifstream in(NodePath(index), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string DeviceDir(unsigned index) const {
        return SysRoot() + "/class/hidraw/hidraw" + std::to_string(index) + "/device";
    }

    testing_support::TemporaryFolder m_folder{"zemk-hidraw"};
    std::string m_root;
    std::shared_ptr<std::map<unsigned, NodeFacts>> m_facts = std::make_shared<std::map<unsigned, NodeFacts>>();
};

// The box's descriptor: 127-byte vendor-defined input and output reports, no IDs.
inline std::vector<uint8_t> BoxDescriptor() {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
            0x08, 0x95, 0x7F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
}

// A numbered interface: input ID 1 of 4 bytes, output ID 2 of 8 bytes.
inline std::vector<uint8_t> NumberedDescriptor() {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01,
            0x95, 0x04, 0x81, 0x02, 0x85, 0x02, 0x95, 0x08, 0x91, 0x02, 0xC0};
}

}  // namespace platform::hidraw::fake
