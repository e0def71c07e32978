// The table of the embedded images (resource type "BINARY"), the default that
// LoadUpdateImage searches. The bytes are placed by EmbeddedImages.S (generated
// from EmbeddedImages.S.in beside this file), which also records each image's
// size.
#include "transfer/UpdateImage.h"

extern "C" {
extern const uint8_t zemk_image_firmware[];
extern const uint8_t zemk_image_loader[];
extern const uint8_t zemk_image_fpga[];
extern const uint8_t zemk_image_spirom[];
extern const uint32_t zemk_image_sizes[4];  // in the order above
}

const EmbeddedResourceTable& BuiltInResources() {
    // Built on first use: the sizes are link-time data, not constants.
    static const EmbeddedResource entries[] = {
        {L"BINARY", IDR_R4B_FIRMWARE, zemk_image_firmware, zemk_image_sizes[0]},
        {L"BINARY", IDR_R4B_LOADER, zemk_image_loader, zemk_image_sizes[1]},
        {L"BINARY", IDR_R4B_FPGA, zemk_image_fpga, zemk_image_sizes[2]},
        {L"BINARY", IDR_R4B_SPIROM, zemk_image_spirom, zemk_image_sizes[3]},
    };
    static const EmbeddedResourceTable table{entries, sizeof entries / sizeof entries[0]};
    return table;
}
