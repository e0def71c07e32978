// The firmware images built into the tool, as support needs to tell them
// apart: --version prints them (app/launch/VersionReport.h) and the
// several-box report lists them (app/fleet/PassReportJson.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct EmbeddedImageFacts {
    const char* label;     // "uCOM main program", "uCOM loader", "FPGA", "SPIROM"
    bool present = false;  // false: the build lacks it (then nothing below is known)
    uint32_t size = 0;     // bytes
    uint32_t crc32 = 0;    // the standard CRC-32 (zlib / ISO-HDLC) of the whole image
    // The two microcontroller images: the version and the loader's load
    // address from the header; none for the others and for an image shorter
    // than its header (headerTooShort).
    std::optional<uint32_t> version;
    std::optional<uint32_t> loadAddress;
    bool headerTooShort = false;
};

// The four images, in the order above.
std::vector<EmbeddedImageFacts> EmbeddedImages();
