// The image rules of the build: what a microcontroller image's size and
// version word must be, as the update reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/ImageRules.h"

namespace {

// Builds an image of `size` bytes of 0xA5 filler with `version` stored little-endian in bytes
// 0x124..0x127, for example 5000 (0x1388) as 0x88, 0x13, 0x00, 0x00.
std::vector<uint8_t> McuImage(size_t size, uint32_t version) {
    std::vector<uint8_t> image(size, 0xA5);
    // Only an image long enough to hold all four version bytes gets them; a shorter one is filler
    // alone.
    if (size >= 0x128) {
        for (int i = 0; i < 4; ++i) image[0x124 + static_cast<size_t>(i)] = static_cast<uint8_t>(version >> (8 * i));
    }
    return image;
}

// One table row: whether the image is checked as the main program or as the loader, its size and
// version word, and whether the rule must accept it.
struct McuCase {
    const char* name;
    bool mainProgram;
    size_t size;
    uint32_t version;
    bool accepted;
};

class McuImageRule : public ::testing::TestWithParam<McuCase> {};

// Acceptance means no finding is an error; every finding, warning or error, must carry text.
TEST_P(McuImageRule, AcceptsOnlyWhatTheUpdateReadsAsThatProgram) {
    const McuCase& c = GetParam();
    const std::vector<uint8_t> image = McuImage(c.size, c.version);
    const auto findings = image_rules::CheckMicrocontrollerImage(image.data(), image.size(), c.mainProgram);
    EXPECT_EQ(!image_rules::HasError(findings), c.accepted);
    for (const auto& finding : findings) EXPECT_FALSE(finding.text.empty());
}

// Each row's name becomes its test name. The rows pin the 5000 boundary both ways and the versions
// with the top bit set, which fail either kind. They also refuse a 296-byte image although its
// version word fits, and a 302-byte one, which is not whole words.
INSTANTIATE_TEST_SUITE_P(Table, McuImageRule,
                         ::testing::Values(McuCase{"MainAt5000", true, 300, 5000, true},
                                           McuCase{"MainAt4999", true, 300, 4999, false},
                                           McuCase{"MainAtLargestSigned", true, 300, 0x7FFFFFFF, true},
                                           // Read as a signed number by the tool, this is negative: a loader.
                                           McuCase{"MainWithTopBitSet", true, 300, 0x80000000, false},
                                           McuCase{"MainAtAllOnes", true, 300, 0xFFFFFFFF, false},
                                           McuCase{"LoaderAt4999", false, 300, 4999, true},
                                           McuCase{"LoaderAt5000", false, 300, 5000, false},
                                           McuCase{"LoaderWithTopBitSet", false, 300, 0x80000000, false},
                                           McuCase{"MainOf296Bytes", true, 296, 5010, false},
                                           McuCase{"MainNotWholeWords", true, 302, 5010, false}),
                         [](const ::testing::TestParamInfo<McuCase>& row) { return std::string(row.param.name); });

// 0x200000 bytes is the largest FPGA image, the SPIROM address; one byte more is an error.
TEST(FlashImageRule, FpgaLimitIsWhereTheSpiRomBegins) {
    EXPECT_FALSE(image_rules::HasError(image_rules::CheckFlashImage("FPGA", 0x200000, image_rules::kMaxFpgaSize)));
    EXPECT_TRUE(image_rules::HasError(image_rules::CheckFlashImage("FPGA", 0x200001, image_rules::kMaxFpgaSize)));
}

// A zero-length image with no limit gives a single warning that names the image.
TEST(FlashImageRule, EmptyImageIsOnlyAWarning) {
    const auto findings = image_rules::CheckFlashImage("SPIROM", 0, std::nullopt);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_FALSE(findings[0].error);
    EXPECT_NE(findings[0].text.find("SPIROM image is empty"), std::string::npos);
}

}  // namespace
