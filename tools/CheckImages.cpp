// Checks the four firmware images before they are embedded, so that a build
// never carries an image that the update would refuse or misplace.
//
// Rules:
//  - every image file exists and can be read;
//  - a microcontroller image (main program, loader) is at least 300 bytes
//    long, so both header words (0x124, 0x128) lie inside it, and a whole
//    number of 32-bit words, because LOAD sends whole words;
//  - the main program's version is at least 5000 and the loader's below 5000:
//    the box's mode is told by the version it reports;
//  - the FPGA configuration is at most 0x200000 bytes: the SPIROM data
//    follows it in the SPI flash at 0x200000.
// An empty FPGA or SPIROM image is allowed (the flash write then sends no
// block), with a warning.
//
// Usage: zemk_check_images <firmware> <loader> <fpga> <spirom> <stamp file>
// Exit status 0 and the stamp file written when all rules hold; 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMinMcuImageSize = 300;
constexpr uint32_t kVersionOffset = 0x124;
constexpr uint32_t kLoaderVersionLimit = 5000;
constexpr uint64_t kMaxFpgaSize = 0x200000;

std::optional<std::vector<uint8_t>> ReadFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return bytes;
}

uint32_t U32LE(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

class Checker {
public:
    void Error(const char* path, const std::string& text) {
        std::fprintf(stderr, "image check: error: %s: %s\n", path, text.c_str());
        m_failed = true;
    }
    static void Warning(const char* path, const std::string& text) {
        std::fprintf(stderr, "image check: warning: %s: %s\n", path, text.c_str());
    }
    bool Failed() const { return m_failed; }

    // Main program (mainProgram true) or loader.
    void Microcontroller(const char* path, const char* what, bool mainProgram) {
        const auto bytes = ReadFile(path);
        if (!bytes) return Error(path, std::string(what) + " image is missing or unreadable");
        const size_t size = bytes->size();
        if (size < kMinMcuImageSize) {
            return Error(path, std::string(what) + " image is " + std::to_string(size) +
                                   " bytes; a microcontroller image must be at least 300 bytes");
        }
        if (size % 4 != 0) {
            Error(path, std::string(what) + " image is " + std::to_string(size) +
                            " bytes; a microcontroller image must be a whole number of 32-bit words");
        }
        const uint32_t version = U32LE(*bytes, kVersionOffset);
        if (mainProgram && version < kLoaderVersionLimit) {
            Error(path, "main program version (u32 at 0x124) is " + std::to_string(version) +
                            "; it must be at least 5000, or the box would be taken for its loader");
        }
        if (!mainProgram && version >= kLoaderVersionLimit) {
            Error(path, "loader version (u32 at 0x124) is " + std::to_string(version) +
                            "; it must be below 5000, or the loader would be taken for a main program");
        }
    }

    void Flash(const char* path, const char* what, std::optional<uint64_t> maxSize) {
        const auto bytes = ReadFile(path);
        if (!bytes) return Error(path, std::string(what) + " image is missing or unreadable");
        if (bytes->empty()) Warning(path, std::string(what) + " image is empty; its flash write will send no data");
        if (maxSize && bytes->size() > *maxSize) {
            Error(path, std::string(what) + " image is " + std::to_string(bytes->size()) +
                            " bytes; it must be at most 0x200000 (2097152) bytes, where the SPIROM data begins");
        }
    }

private:
    bool m_failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <firmware> <loader> <fpga> <spirom> <stamp file>\n", argv[0]);
        return 2;
    }
    Checker check;
    check.Microcontroller(argv[1], "main program", true);
    check.Microcontroller(argv[2], "loader", false);
    check.Flash(argv[3], "FPGA", kMaxFpgaSize);
    check.Flash(argv[4], "SPIROM", std::nullopt);
    if (check.Failed()) return 1;

    std::FILE* stamp = std::fopen(argv[5], "w");
    if (stamp == nullptr || std::fputs("images checked\n", stamp) < 0 || std::fclose(stamp) != 0) {
        std::fprintf(stderr, "image check: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
