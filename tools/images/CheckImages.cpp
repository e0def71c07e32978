// Checks the four firmware images before they are embedded, so that a build
// never carries an image that the update would refuse or misplace.
//
// The rules are ImageRules.h's.
//
// Usage: zemk_check_images <firmware> <loader> <fpga> <spirom> <stamp file>
// Exit status 0 and the stamp file written when all rules hold; 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/images/ImageRules.h"

namespace {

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

class Checker {
public:
    // Main program (mainProgram true) or loader.
    void Microcontroller(const char* path, const char* what, bool mainProgram) {
        const auto bytes = ReadFile(path);
        if (!bytes) return Missing(path, what);
        Report(path, image_rules::CheckMicrocontrollerImage(bytes->data(), bytes->size(), mainProgram));
    }

    void Flash(const char* path, const char* what, std::optional<uint64_t> maxSize) {
        const auto bytes = ReadFile(path);
        if (!bytes) return Missing(path, what);
        Report(path, image_rules::CheckFlashImage(what, bytes->size(), maxSize));
    }

    bool Failed() const { return m_failed; }

private:
    void Missing(const char* path, const char* what) {
        std::fprintf(stderr, "image check: error: %s: %s image is missing or unreadable\n", path, what);
        m_failed = true;
    }

    void Report(const char* path, const std::vector<image_rules::Finding>& findings) {
        for (const image_rules::Finding& finding : findings) {
            std::fprintf(stderr, "image check: %s: %s: %s\n", finding.error ? "error" : "warning", path,
                         finding.text.c_str());
        }
        if (image_rules::HasError(findings)) m_failed = true;
    }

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
    check.Flash(argv[3], "FPGA", image_rules::kMaxFpgaSize);
    check.Flash(argv[4], "SPIROM", std::nullopt);
    if (check.Failed()) return 1;

    std::FILE* stamp = std::fopen(argv[5], "w");
    if (stamp == nullptr || std::fputs("images checked\n", stamp) < 0 || std::fclose(stamp) != 0) {
        std::fprintf(stderr, "image check: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
