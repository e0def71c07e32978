#include "app/launch/VersionReport.h"

#include <cstdio>

#include "res/images/ImageOrigin.h"
#include "transfer/Crc32.h"
#include "transfer/UpdateImage.h"

namespace {

enum class HeaderWords { None, Version, VersionAndLoadAddress };

struct ImageRow {
    const wchar_t* name;
    const char* label;
    HeaderWords header;
};

constexpr ImageRow kImages[] = {
    {IDR_R4B_FIRMWARE, "uCOM main program", HeaderWords::Version},
    {IDR_R4B_LOADER, "uCOM loader", HeaderWords::VersionAndLoadAddress},
    {IDR_R4B_FPGA, "FPGA", HeaderWords::None},
    {IDR_R4B_SPIROM, "SPIROM", HeaderWords::None},
};

// The standard CRC-32: the table routine started from all ones, complemented.
uint32_t StandardCrc32(const UpdateImage& image) {
    return ~Crc32Update(0xFFFFFFFFu, image.data, static_cast<int32_t>(image.size));
}

std::string Describe(const ImageRow& row) {
    const UpdateImage image = LoadUpdateImage(row.name);
    char line[200];
    if (image.data == nullptr || image.size == 0) {
        std::snprintf(line, sizeof line, "  %-18s missing from this build\n", row.label);
        return line;
    }
    std::string header;
    if (row.header != HeaderWords::None) {
        if (image.size < MinImageSize) {
            header = "  no version (shorter than its header)";
        } else {
            const VersionParts version = SplitVersion(ImageVersion(image));
            char words[80];
            std::snprintf(words, sizeof words, "  version %u.%u.%u", version.major, version.minor, version.patch);
            header = words;
            if (row.header == HeaderWords::VersionAndLoadAddress) {
                std::snprintf(words, sizeof words, "  load address 0x%08X", ImageLoadAddress(image));
                header += words;
            }
        }
    }
    std::snprintf(line, sizeof line, "  %-18s %9u bytes  CRC-32 %08x%s\n", row.label, image.size, StandardCrc32(image),
                  header.c_str());
    return line;
}

}  // namespace

std::string EmbeddedImagesReport() {
    std::string report = kStandInImages
                             ? "Firmware images built in (stand-in images made by the build, not the box's firmware):\n"
                             : "Firmware images built in:\n";
    for (const ImageRow& row : kImages) report += Describe(row);
    return report;
}
