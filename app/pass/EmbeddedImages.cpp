/*
 * Builds the facts for each built-in image by walking the fixed table in order and loading each
 * image by its resource name. For each image it records the size and standard CRC-32. For the two
 * rows marked with header words it also reads the version, and the load address for the loader.
 */
#include "app/pass/EmbeddedImages.h"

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
    // Seeding with all ones and complementing at the end turns the raw table update into the
    // common CRC-32 value.
    return ~Crc32Update(0xFFFFFFFFu, image.data, static_cast<int32_t>(image.size));
}

EmbeddedImageFacts FactsOf(const ImageRow& row) {
    EmbeddedImageFacts facts{row.label};
    const UpdateImage image = LoadUpdateImage(row.name);
    // A missing or empty image leaves present false, with only the label set.
    if (image.data == nullptr || image.size == 0) return facts;
    facts.present = true;
    facts.size = image.size;
    facts.crc32 = StandardCrc32(image);
    if (row.header == HeaderWords::None) return facts;
    // The size and CRC are kept even when the header is too short; only the version and load
    // address stay empty.
    if (image.size < MinImageSize) {
        facts.headerTooShort = true;
        return facts;
    }
    facts.version = ImageVersion(image);
    if (row.header == HeaderWords::VersionAndLoadAddress) facts.loadAddress = ImageLoadAddress(image);
    return facts;
}

}  // namespace

std::vector<EmbeddedImageFacts> EmbeddedImages() {
    std::vector<EmbeddedImageFacts> images;
    for (const ImageRow& row : kImages) images.push_back(FactsOf(row));
    return images;
}
