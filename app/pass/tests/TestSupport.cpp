/*
 * Builds small firmware images from arithmetic byte patterns, writes versions and the loader's
 * load address into them as little-endian words, and installs them as the program's embedded
 * resource table. The table lives in the TestImages object and is removed again when it is
 * destroyed. RowNameOf and ScopedWorkingDirectory serve test naming and log file checks.
 */
#include "app/pass/tests/TestSupport.h"

#include <atomic>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t multiplier, uint8_t offset) {
    std::vector<uint8_t> bytes(size);
    // The i >> 8 term shifts the pattern every 256 bytes so blocks differ; with multiplier 7 and
    // offset 1, byte 256 is (1792 + 1 + 1) & 0xFF = 2.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * multiplier + offset + (i >> 8));
    return bytes;
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    // Least significant byte first: 5010 (0x1392) becomes 0x92, 0x13, 0x00, 0x00.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

TestImages::TestImages(std::set<std::wstring> leaveOut) {
    main = Pattern(1200, 7, 1);
    PutU32(main, kImageVersionOffset, 5010);
    loader = Pattern(400, 13, 5);
    PutU32(loader, kImageVersionOffset, 1001);
    PutU32(loader, kImageLoadAddressOffset, 0x10001000);
    fpga = Pattern(70000, 3, 11);
    spirom = Pattern(3000, 5, 17);
    const std::pair<const wchar_t*, std::vector<uint8_t>*> images[] = {
        {IDR_R4B_FIRMWARE, &main}, {IDR_R4B_LOADER, &loader}, {IDR_R4B_FPGA, &fpga}, {IDR_R4B_SPIROM, &spirom}};
    for (const auto& [name, bytes] : images) {
        if (leaveOut.count(name) != 0) continue;
        // Each entry points into its member vector's buffer, so those vectors must keep their size
        // while the table is installed.
        m_entries.push_back(EmbeddedResource{L"BINARY", name, bytes->data(), static_cast<uint32_t>(bytes->size())});
    }
    // Built after the last push_back, so m_entries.data() no longer moves.
    m_table = EmbeddedResourceTable{m_entries.data(), static_cast<uint32_t>(m_entries.size())};
    SetResourceTable(&m_table);
}

TestImages::~TestImages() { SetResourceTable(nullptr); }

std::string RowNameOf(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "none" : name;
}

ScopedWorkingDirectory::ScopedWorkingDirectory() : m_folder("zemk-app-test") { m_folder.Enter(); }

std::string ScopedWorkingDirectory::Read(const std::string& name) const {
    std::ifstream file(Path() / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
