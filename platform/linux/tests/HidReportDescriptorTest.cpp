// Report lengths computed from descriptors of the kinds found in the field,
// against the lengths that the HID capabilities give for them (longest report
// of a kind in bytes, plus the report-ID byte).
#include "platform/linux/HidReportDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::hidraw {
namespace {

struct ValidCase {
    std::string name;
    std::vector<uint8_t> descriptor;
    uint16_t input;
    uint16_t output;
    uint16_t feature;
    bool inputNumbered;
};

// The box: one vendor-defined collection with a 127-byte input and a 127-byte
// output report, no report IDs.
const std::vector<uint8_t> kBoxDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x7F,        //   Report Count (127)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0xC0,              // End Collection
};

// Boot keyboard: modifiers, reserved byte, 6 key codes in; 5 LEDs + padding out.
const std::vector<uint8_t> kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// Mouse with report IDs: ID 1 buttons (3 + 5 padding bits) and X, Y, wheel
// (4 bytes); ID 2 a 16-bit consumer control (2 bytes).
const std::vector<uint8_t> kMouseWithIds = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05,
    0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08,
    0x95, 0x03, 0x81, 0x06, 0xC0, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00,
    0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
};

// Several numbered reports per kind: outputs of 4 and 63 bytes, features of
// 10 and 2 bytes, one input of 7 bytes.
const std::vector<uint8_t> kSeveralReports = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
    0x85, 0x01, 0x95, 0x04, 0x09, 0x01, 0x91, 0x02,  // ID 1: output 4
    0x85, 0x02, 0x95, 0x3F, 0x09, 0x01, 0x91, 0x02,  // ID 2: output 63
    0x85, 0x03, 0x95, 0x0A, 0x09, 0x01, 0xB1, 0x02,  // ID 3: feature 10
    0x85, 0x04, 0x95, 0x02, 0x09, 0x01, 0xB1, 0x02,  // ID 4: feature 2
    0x85, 0x05, 0x95, 0x07, 0x09, 0x01, 0x81, 0x02,  // ID 5: input 7
    0xC0,
};

// Items of one report ID add up, even when split by another ID's items:
// ID 1 input 3 bytes, then ID 2 input 2 bytes, then ID 1 input 5 more bytes.
const std::vector<uint8_t> kSplitReport = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01, 0x95, 0x03, 0x81,
    0x02, 0x85, 0x02, 0x95, 0x02, 0x81, 0x02, 0x85, 0x01, 0x95, 0x05, 0x81, 0x02, 0xC0,
};

// Push saves size 8 / count 16; the pushed state's 4 one-bit fields are
// followed, after Pop, by 16 bytes: 4 + 128 bits = 17 bytes.
const std::vector<uint8_t> kPushPop = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x10,  // Report Size 8, Report Count 16
    0xA4,                                                              // Push
    0x75, 0x01, 0x95, 0x04,                                            // Report Size 1, Report Count 4
    0x81, 0x02,                                                        // Input: 4 bits
    0xB4,                                                              // Pop
    0x81, 0x02,                                                        // Input: 16 bytes
    0xC0,
};

// Pop also restores the report ID: ID 1 pushed, ID 2 used inside, ID 1 after.
const std::vector<uint8_t> kPushPopReportId = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x85, 0x01, 0xA4,  // ID 1, Push
    0x85, 0x02, 0x95, 0x09,                                                              // ID 2, 9 bytes
    0x81, 0x02,
    0xB4,                                                        // Pop: ID 1, count 2
    0x81, 0x02, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02, 0x81, 0x02,  // ID 1: 5 x 2 bytes
    0xC0,
};

// A long item (skipped whole, its data bytes must not be read as items)
// before the box's descriptor.
const std::vector<uint8_t> kLongItemThenBox = {
    0xFE, 0x03, 0x10, 0xA1, 0xC0, 0x81,  // long item: 3 data bytes that look like items
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
    0x08, 0x95, 0x7F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0,
};

// Four-byte item data: Report Count 256 (0x97 = count, 4 data bytes).
const std::vector<uint8_t> kFourByteCount = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x97, 0x00, 0x01, 0x00, 0x00, 0x81, 0x02, 0xC0,
};

// Constant (padding) fields count as report bytes; odd bit totals round up.
const std::vector<uint8_t> kPaddingAndRounding = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x0B, 0x81, 0x03,  // 11 constant bits in: 2 bytes
    0x75, 0x03, 0x95, 0x01, 0xB1, 0x02,                                            // 3-bit feature: 1 byte
    0xC0,
};

// Only a collection, no data fields: no report of any kind.
const std::vector<uint8_t> kNoReports = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0};

class ValidDescriptorTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidDescriptorTest, GivesTheCapabilityLengths) {
    const ValidCase& c = GetParam();
    const auto lengths = ParseReportDescriptor(c.descriptor.data(), c.descriptor.size());
    ASSERT_TRUE(lengths.has_value());
    EXPECT_EQ(lengths->input, c.input);
    EXPECT_EQ(lengths->output, c.output);
    EXPECT_EQ(lengths->feature, c.feature);
    EXPECT_EQ(lengths->inputNumbered, c.inputNumbered);
}

INSTANTIATE_TEST_SUITE_P(RealWorldStyle, ValidDescriptorTest,
                         ::testing::Values(ValidCase{"Box", kBoxDescriptor, 128, 128, 0, false},
                                           ValidCase{"BootKeyboard", kKeyboard, 9, 2, 0, false},
                                           ValidCase{"MouseWithReportIds", kMouseWithIds, 5, 0, 0, true},
                                           ValidCase{"SeveralReportsPerKind", kSeveralReports, 8, 64, 11, true},
                                           ValidCase{"ItemsOfOneIdAddUp", kSplitReport, 9, 0, 0, true},
                                           ValidCase{"PushPop", kPushPop, 18, 0, 0, false},
                                           ValidCase{"PopRestoresReportId", kPushPopReportId, 11, 0, 0, true},
                                           ValidCase{"LongItemSkipped", kLongItemThenBox, 128, 128, 0, false},
                                           ValidCase{"FourByteItemData", kFourByteCount, 257, 0, 0, false},
                                           ValidCase{"PaddingAndRounding", kPaddingAndRounding, 3, 0, 2, false},
                                           ValidCase{"NoReports", kNoReports, 0, 0, 0, false}),
                         [](const ::testing::TestParamInfo<ValidCase>& p) { return p.param.name; });

struct InvalidCase {
    std::string name;
    std::vector<uint8_t> descriptor;
};

class InvalidDescriptorTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidDescriptorTest, IsRefused) {
    const InvalidCase& c = GetParam();
    EXPECT_FALSE(ParseReportDescriptor(c.descriptor.data(), c.descriptor.size()).has_value());
}

std::vector<uint8_t> BoxWithout(size_t lastBytes) {
    return {kBoxDescriptor.begin(), kBoxDescriptor.end() - static_cast<std::ptrdiff_t>(lastBytes)};
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, InvalidDescriptorTest,
    ::testing::Values(
        InvalidCase{"Empty", {}},
        InvalidCase{"TruncatedItemData", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x26, 0xFF}},
        InvalidCase{"TruncatedFourByteItem", {0x97, 0x00, 0x01}}, InvalidCase{"TruncatedLongItemHeader", {0xFE, 0x05}},
        InvalidCase{"TruncatedLongItemData", {0xFE, 0x05, 0x10, 0xAA, 0xBB}},
        InvalidCase{"PopWithoutPush", {0xA1, 0x01, 0xB4, 0xC0}},
        InvalidCase{"EndCollectionWithoutCollection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        InvalidCase{"UnclosedCollection", BoxWithout(1)},
        InvalidCase{"ReportIdZero", {0xA1, 0x01, 0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        InvalidCase{"ReportIdWiderThanAByte", {0xA1, 0x01, 0x86, 0x00, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0}},
        InvalidCase{"UnnumberedThenNumbered",
                    {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02, 0xC0}},
        InvalidCase{"ReportTooLongForTheCapabilities", {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}}),
    [](const ::testing::TestParamInfo<InvalidCase>& p) { return p.param.name; });

// The longest report the 16-bit capability field can carry is accepted.
TEST(ReportDescriptorLimits, LongestRepresentableReportIsAccepted) {
    // 65534 bytes of data + the ID byte = 65535.
    const std::vector<uint8_t> descriptor = {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFE, 0xFF, 0x81, 0x02, 0xC0};
    const auto lengths = ParseReportDescriptor(descriptor.data(), descriptor.size());
    ASSERT_TRUE(lengths.has_value());
    EXPECT_EQ(lengths->input, 0xFFFF);
}

}  // namespace
}  // namespace platform::hidraw
