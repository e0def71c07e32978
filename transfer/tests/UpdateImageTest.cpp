// The image views: header words, version display, the lookup among the
// embedded resources, and the images that this build embeds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "TransferTestSupport.h"
#include "transfer/UpdateImage.h"

namespace {

using transfer_test::BytesOf;
using transfer_test::MakeMcuImage;
using transfer_test::ViewOf;

TEST(ImageHeader, VersionAndLoadAddressAreLittleEndianWordsAt0x124And0x128) {
    std::vector<uint8_t> bytes(300, 0xEE);
    const uint8_t version[] = {0x92, 0x13, 0x00, 0x00};  // 5010
    const uint8_t address[] = {0x00, 0x10, 0x00, 0x10};  // 0x10001000
    std::copy(std::begin(version), std::end(version), bytes.begin() + 0x124);
    std::copy(std::begin(address), std::end(address), bytes.begin() + 0x128);
    EXPECT_EQ(ImageVersion(ViewOf(bytes)), 5010u);
    EXPECT_EQ(ImageLoadAddress(ViewOf(bytes)), 0x10001000u);
}

TEST(ImageHeader, ShortViewsReadNothingPastTheirEnd) {
    const std::vector<uint8_t> bytes = MakeMcuImage(0x127, 0, 0, 1);  // version word cut off
    EXPECT_EQ(ImageVersion(ViewOf(bytes)), 0u);
    EXPECT_EQ(ImageLoadAddress(ViewOf(bytes)), 0u);
    EXPECT_EQ(ImageVersion(UpdateImage{}), 0u);
}

TEST(ImageHeader, SplitVersionForDisplay) {
    const struct {
        uint32_t version, major, minor, patch;
    } cases[] = {{5010, 0, 5, 10}, {1001, 0, 1, 1}, {1002003, 1, 2, 3}, {0, 0, 0, 0}, {4294967295u, 4294, 967, 295}};
    for (const auto& c : cases) {
        const VersionParts parts = SplitVersion(c.version);
        EXPECT_EQ(parts.major, c.major) << c.version;
        EXPECT_EQ(parts.minor, c.minor) << c.version;
        EXPECT_EQ(parts.patch, c.patch) << c.version;
    }
}

class ImageLookup : public ::testing::Test {
protected:
    void TearDown() override { SetResourceTable(nullptr); }
};

std::vector<uint8_t> ReadFile(const std::string& path);

// An empty FPGA or SPIROM file is allowed (the build warns); it gives the
// empty view. Every other image is found with its bytes.
TEST_F(ImageLookup, EachOfTheFourNamesGivesItsImage) {
    const struct {
        const wchar_t* name;
        const char* path;
        bool mayBeEmpty;
    } images[] = {{IDR_R4B_FIRMWARE, ZEMK_TEST_IMAGE_FIRMWARE, false},
                  {IDR_R4B_LOADER, ZEMK_TEST_IMAGE_LOADER, false},
                  {IDR_R4B_FPGA, ZEMK_TEST_IMAGE_FPGA, true},
                  {IDR_R4B_SPIROM, ZEMK_TEST_IMAGE_SPIROM, true}};
    for (const auto& image : images) {
        const UpdateImage view = LoadUpdateImage(image.name);
        if (image.mayBeEmpty && ReadFile(image.path).empty()) {
            EXPECT_EQ(view.data, nullptr);
            EXPECT_EQ(view.size, 0u);
            continue;
        }
        EXPECT_NE(view.data, nullptr);
        EXPECT_GT(view.size, 0u);
    }
}

TEST_F(ImageLookup, UnknownNameGivesTheEmptyView) {
    const UpdateImage image = LoadUpdateImage(L"IDR_R4B_NOTHING");
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(image.size, 0u);
}

TEST_F(ImageLookup, ReplacedTableWithAMissingImageGivesTheEmptyView) {
    static const uint8_t firmware[4] = {1, 2, 3, 4};
    static const uint8_t fpga[2] = {9, 9};
    static const EmbeddedResource entries[] = {
        {L"BINARY", IDR_R4B_FIRMWARE, firmware, sizeof firmware},
        {L"BINARY", IDR_R4B_FPGA, fpga, 0},              // present, but of size 0
        {L"RCDATA", IDR_R4B_SPIROM, fpga, sizeof fpga},  // another resource type
    };
    static const EmbeddedResourceTable table{entries, 3};
    SetResourceTable(&table);

    const UpdateImage found = LoadUpdateImage(IDR_R4B_FIRMWARE);
    EXPECT_EQ(found.data, firmware);  // borrowed, not copied
    EXPECT_EQ(found.size, 4u);
    for (const wchar_t* name : {IDR_R4B_LOADER, IDR_R4B_FPGA, IDR_R4B_SPIROM}) {
        const UpdateImage image = LoadUpdateImage(name);
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.size, 0u);
    }

    SetResourceTable(nullptr);  // back to the embedded images
    EXPECT_NE(LoadUpdateImage(IDR_R4B_LOADER).size, 0u);
    EXPECT_NE(LoadUpdateImage(IDR_R4B_FIRMWARE).data, firmware);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The embedded bytes are the image files, byte for byte.
TEST_F(ImageLookup, EmbeddedImagesAreTheImageFiles) {
    const struct {
        const wchar_t* name;
        const char* path;
    } images[] = {{IDR_R4B_FIRMWARE, ZEMK_TEST_IMAGE_FIRMWARE},
                  {IDR_R4B_LOADER, ZEMK_TEST_IMAGE_LOADER},
                  {IDR_R4B_FPGA, ZEMK_TEST_IMAGE_FPGA},
                  {IDR_R4B_SPIROM, ZEMK_TEST_IMAGE_SPIROM}};
    for (const auto& image : images) {
        EXPECT_EQ(BytesOf(LoadUpdateImage(image.name)), ReadFile(image.path)) << image.path;
    }
}

// The images obey the rules that the update relies on.
TEST_F(ImageLookup, MicrocontrollerImagesObeyTheirRules) {
    const UpdateImage firmware = LoadUpdateImage(IDR_R4B_FIRMWARE);
    const UpdateImage loader = LoadUpdateImage(IDR_R4B_LOADER);
    for (const UpdateImage& image : {firmware, loader}) {
        EXPECT_GE(image.size, MinImageSize);
        EXPECT_EQ(image.size % 4, 0u);
    }
    EXPECT_GE(ImageVersion(firmware), 5000u);
    EXPECT_LT(ImageVersion(loader), 5000u);
    EXPECT_LE(LoadUpdateImage(IDR_R4B_FPGA).size, 0x200000u);
}

#ifdef ZEMK_TEST_STANDIN_IMAGES
// Without real images the build makes stand-ins with the current release's
// sizes and header words.
TEST_F(ImageLookup, StandInsHaveTheCurrentReleasesSizesAndHeaders) {
    const UpdateImage firmware = LoadUpdateImage(IDR_R4B_FIRMWARE);
    const UpdateImage loader = LoadUpdateImage(IDR_R4B_LOADER);
    EXPECT_EQ(firmware.size, 32300u);
    EXPECT_EQ(ImageVersion(firmware), 5010u);
    EXPECT_EQ(loader.size, 2808u);
    EXPECT_EQ(ImageVersion(loader), 1001u);
    EXPECT_EQ(ImageLoadAddress(loader), 0x10001000u);
    EXPECT_EQ(LoadUpdateImage(IDR_R4B_FPGA).size, 1488012u);
    EXPECT_EQ(LoadUpdateImage(IDR_R4B_SPIROM).size, 65536u);
}

// A dropped, repeated or misplaced byte must show: no image is a constant
// fill or a short repeating pattern, and no two images share their bytes.
TEST_F(ImageLookup, StandInsDetectMisplacedBytes) {
    std::vector<std::vector<uint8_t>> all;
    for (const wchar_t* name : {IDR_R4B_FIRMWARE, IDR_R4B_LOADER, IDR_R4B_FPGA, IDR_R4B_SPIROM}) {
        all.push_back(BytesOf(LoadUpdateImage(name)));
        const std::vector<uint8_t>& bytes = all.back();
        for (size_t shift : {size_t{1}, size_t{2}, size_t{4}, size_t{16}, size_t{56}, size_t{256}}) {
            size_t same = 0;
            for (size_t i = 0; i + shift < bytes.size(); ++i) same += bytes[i] == bytes[i + shift] ? 1 : 0;
            EXPECT_LT(same, bytes.size() / 50) << "shift " << shift;  // random bytes agree about 1 in 256
        }
    }
    for (size_t a = 0; a < all.size(); ++a) {
        for (size_t b = a + 1; b < all.size(); ++b) {
            EXPECT_FALSE(std::equal(all[a].begin() + 8, all[a].begin() + 0x120, all[b].begin() + 8)) << a << b;
        }
    }
}
#endif

}  // namespace
