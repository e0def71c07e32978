// The header words of the microcontroller images and the display split of a
// version number.
#include "transfer/UpdateImage.h"

#include "device/ReportFields.h"

namespace {

// Little-endian u32 at `offset`; 0 when the four bytes are not all inside the
// image (a header read must never run past the end of a borrowed view).
uint32_t ReadWordLE(const UpdateImage& image, uint32_t offset) {
    if (image.data == nullptr || image.size < 4 || offset > image.size - 4) return 0;
    return report::GetU32LE(image.data, offset);
}

}  // namespace

uint32_t ImageVersion(const UpdateImage& image) { return ReadWordLE(image, kImageVersionOffset); }

uint32_t ImageLoadAddress(const UpdateImage& image) { return ReadWordLE(image, kImageLoadAddressOffset); }

VersionParts SplitVersion(uint32_t version) {
    return VersionParts{version / 1000000u, (version / 1000u) % 1000u, version % 1000u};
}
