// The images as resources of this very executable: a program that links
// zemk_images carries the four images (the compiled resource script is not
// dropped on the way), and FindResourceW & co. give back the build's files
// byte for byte.
#include "res/windows/ImageResource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ViewBytes(const UpdateImage& image) {
    if (image.data == nullptr) return {};
    return std::vector<uint8_t>(image.data, image.data + image.size);
}

struct ImageRow {
    const char* name;
    const wchar_t* resource;
    const char* path;
};

class ImageResources : public ::testing::TestWithParam<ImageRow> {};

TEST_P(ImageResources, ReadBackEqualsTheBuildsFile) {
    const ImageRow& row = GetParam();
    const std::vector<uint8_t> file = FileBytes(row.path);
    const UpdateImage image = FindImageResource(row.resource);
    if (file.empty()) {
        // An empty FPGA or SPIROM file is allowed: size 0 is the empty view.
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.size, 0u);
        return;
    }
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(ViewBytes(image), file);
    // The table that LoadUpdateImage searches holds the same view.
    const UpdateImage looked = LoadUpdateImage(row.resource);
    EXPECT_EQ(looked.data, image.data);
    EXPECT_EQ(looked.size, image.size);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageResources,
                         ::testing::Values(ImageRow{"Firmware", IDR_R4B_FIRMWARE, ZEMK_TEST_IMAGE_FIRMWARE},
                                           ImageRow{"Loader", IDR_R4B_LOADER, ZEMK_TEST_IMAGE_LOADER},
                                           ImageRow{"Fpga", IDR_R4B_FPGA, ZEMK_TEST_IMAGE_FPGA},
                                           ImageRow{"Spirom", IDR_R4B_SPIROM, ZEMK_TEST_IMAGE_SPIROM}),
                         [](const ::testing::TestParamInfo<ImageRow>& row) { return std::string(row.param.name); });

TEST(ImageResourceLookup, AMissingNameOrAnotherTypeGivesTheEmptyView) {
    for (const wchar_t* name : {L"IDR_R4B_NOTHING", L"BINARY", L""}) {
        const UpdateImage image = FindImageResource(name);
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.size, 0u);
    }
}

}  // namespace
