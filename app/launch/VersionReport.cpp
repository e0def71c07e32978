/*
 * Builds the image lines of --version. EmbeddedImagesReport picks one of two headings by a build
 * flag and adds one line from Describe for each entry of EmbeddedImages().
 */
#include "app/launch/VersionReport.h"

#include <cstdio>

#include "app/pass/EmbeddedImages.h"
#include "res/images/ImageOrigin.h"
#include "transfer/UpdateImage.h"

namespace {

std::string Describe(const EmbeddedImageFacts& image) {
    // Each line is formatted into this 200-byte buffer; snprintf truncates a longer one instead of
    // writing past it.
    char line[200];
    if (!image.present) {
        std::snprintf(line, sizeof line, "  %-18s missing from this build\n", image.label);
        return line;
    }
    std::string header;
    // With neither a short header nor a version, the line ends after the CRC; the load address is
    // added only beside a version.
    if (image.headerTooShort) {
        header = "  no version (shorter than its header)";
    } else if (image.version) {
        const VersionParts version = SplitVersion(*image.version);
        char words[80];
        std::snprintf(words, sizeof words, "  version %u.%u.%u", version.major, version.minor, version.patch);
        header = words;
        if (image.loadAddress) {
            std::snprintf(words, sizeof words, "  load address 0x%08X", *image.loadAddress);
            header += words;
        }
    }
    std::snprintf(line, sizeof line, "  %-18s %9u bytes  CRC-32 %08x%s\n", image.label, image.size, image.crc32,
                  header.c_str());
    return line;
}

}  // namespace

std::string EmbeddedImagesReport() {
    std::string report = kStandInImages
                             ? "Firmware images built in (stand-in images made by the build, not the box's firmware):\n"
                             : "Firmware images built in:\n";
    for (const EmbeddedImageFacts& image : EmbeddedImages()) report += Describe(image);
    return report;
}
