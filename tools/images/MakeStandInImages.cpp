// Writes deterministic stand-in firmware images for builds without the real
// ones: firmware.bin, loader.bin, fpga.bin and spirom.bin in the given folder.
//
// Sizes and header words are those of the current release; the rest is a
// pseudo-random stream seeded differently per image, so that a byte that is
// dropped, repeated or put in the wrong place (or in the wrong image) changes
// what a comparison or a CRC sees.
//
// Usage: zemk_make_standin_images <output folder>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct StandIn {
    const char* fileName;
    uint32_t size;
    uint64_t seed;
    bool microcontroller;
    uint32_t version;      // at 0x124 (microcontroller images)
    uint32_t loadAddress;  // at 0x128 (loader only; 0: leave the stream)
};

constexpr StandIn kImages[] = {
    {"firmware.bin", 32300, 0x6D61696E50726F67ull, true, 5010, 0},
    {"loader.bin", 2808, 0x4C6F616465724C64ull, true, 1001, 0x10001000},
    {"fpga.bin", 1488012, 0x4650474143666721ull, false, 0, 0},
    {"spirom.bin", 65536, 0x535049524F4D4461ull, false, 0, 0},
};

// splitmix64: small, fast and well mixed; any bit of the seed changes every byte.
uint64_t Next(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void PutU32LE(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> Make(const StandIn& image) {
    std::vector<uint8_t> bytes(image.size);
    uint64_t state = image.seed;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t word = Next(state);
        for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    if (image.microcontroller) {
        // A vector table start that looks like one: initial stack pointer, reset vector.
        PutU32LE(bytes, 0, 0x10008000u);
        PutU32LE(bytes, 4, (image.loadAddress != 0 ? image.loadAddress : 0u) + 0x131u);
        PutU32LE(bytes, 0x124, image.version);
        if (image.loadAddress != 0) PutU32LE(bytes, 0x128, image.loadAddress);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const StandIn& image : kImages) {
        const std::string path = std::string(argv[1]) + "/" + image.fileName;
        const std::vector<uint8_t> bytes = Make(image);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "%s: write failed\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
