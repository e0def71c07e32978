// The build's image rules (tools/images/ImageRules.h) against the update's own
// reading of the images (transfer/UpdateImage.h).
//
// The input chooses a microcontroller image (main program or loader, its
// size, its version word, the rest of its bytes) and a flash image size.
// Properties: a microcontroller image passes the rules exactly when the
// update can send it (at least MinImageSize bytes, whole words) and the box
// running it will be taken for the right program: the tool's test of the
// version word (signed, below LoaderVersionLimit: the loader) says loader for
// a loader and main program for a main program, and a loader's version is
// not negative. The FPGA image passes exactly when it ends at or before
// 0x200000, where the SPIROM begins. Every error says something.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "tools/images/ImageRules.h"
#include "transfer/UpdateImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool mainProgram = in.ConsumeBool();
    const uint32_t version = in.ConsumeIntegral<uint32_t>();
    const size_t imageSize =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, 320) : in.ConsumeIntegralInRange<size_t>(0, 4096);
    const uint64_t flashSize = in.ConsumeIntegralInRange<uint64_t>(0, 0x200000 + 64);
    std::vector<uint8_t> image = in.ConsumeBytes<uint8_t>(imageSize);
    image.resize(imageSize, 0xFF);
    if (imageSize >= kImageVersionOffset + 4) {
        for (uint32_t i = 0; i < 4; ++i) image[kImageVersionOffset + i] = static_cast<uint8_t>(version >> (8 * i));
    }

    const auto findings = image_rules::CheckMicrocontrollerImage(image.data(), image.size(), mainProgram);
    for (const auto& finding : findings) FUZZ_CHECK(!finding.text.empty(), "a finding without words");

    const UpdateImage view{image.data(), static_cast<uint32_t>(image.size())};
    const bool sendable = view.size >= MinImageSize && view.size % 4 == 0;
    const auto read = static_cast<int32_t>(ImageVersion(view));
    const bool takenForLoader = read < LoaderVersionLimit;
    const bool rightProgram = mainProgram ? !takenForLoader : (takenForLoader && read >= 0);
    FUZZ_CHECK(!image_rules::HasError(findings) == (sendable && rightProgram),
               "%s of %zu bytes, version %u: the rules %s it, the update %s", mainProgram ? "main program" : "loader",
               image.size(), version, image_rules::HasError(findings) ? "refuse" : "accept",
               sendable && rightProgram ? "takes it" : "would not take it");

    const auto fpga = image_rules::CheckFlashImage("FPGA", flashSize, image_rules::kMaxFpgaSize);
    FUZZ_CHECK(image_rules::HasError(fpga) == (flashSize > 0x200000), "FPGA image of %llu bytes",
               static_cast<unsigned long long>(flashSize));
    return 0;
}
