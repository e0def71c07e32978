// Device paths of the hidraw backend: readable, parseable back to what they
// were made of, and never mistaken for one another.
#include "platform/linux/HidrawLocator.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::hidraw {
namespace {

// The fields uniq and phys are what MakeLocator receives, and name becomes the instance's test
// name.
struct FormCase {
    std::string name;
    std::string uniq;
    std::string phys;
    std::string text;  // the expected device path
};

class LocatorFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(LocatorFormTest, FormatsReadablyAndParsesBack) {
    const FormCase& c = GetParam();
    // Every case uses the same IDs, which the expected text shows as four lowercase hex digits
    // (0x00AB gives "00ab").
    const Locator made = MakeLocator(0x1209, 0x00AB, c.uniq, c.phys);
    EXPECT_EQ(FormatLocator(made), c.text);

    const auto parsed = ParseLocator(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->vendorId, 0x1209);
    EXPECT_EQ(parsed->productId, 0x00AB);
    // Compared with what MakeLocator kept rather than with uniq and phys, because the text keeps
    // only part of phys when there is a serial.
    EXPECT_EQ(parsed->serial, made.serial);
    EXPECT_EQ(parsed->interface, made.interface);
    EXPECT_EQ(parsed->phys, made.phys);
    // The parsed locator names the interface it was made from.
    EXPECT_TRUE(LocatorMatches(*parsed, 0x1209, 0x00AB, c.uniq, c.phys));
}

// With a serial, only a trailing "/inputN" of phys is written, so "uhid-test" adds nothing.
// Without one, the whole phys follows "phys=". Escapes cover '%', '/', space, non-ASCII bytes and
// a serial's '=', while ':' stays literal. For example, "A/B%C" becomes "A%2FB%25C", and "phys=x"
// as a serial becomes "phys%3Dx", so it is not read as the phys form.
INSTANTIATE_TEST_SUITE_P(
    Forms, LocatorFormTest,
    ::testing::Values(
        FormCase{"SerialWithoutInterface", "SN0001", "", "hid:1209:00ab:SN0001"},
        FormCase{"SerialOnUsbInterface", "SN0001", "usb-0000:00:14.0-1/input1", "hid:1209:00ab:SN0001/input1"},
        FormCase{"SerialWithOtherPhys", "SN0001", "uhid-test", "hid:1209:00ab:SN0001"},
        FormCase{"NoSerial", "", "usb-0000:00:14.0-1/input0", "hid:1209:00ab:phys=usb-0000:00:14.0-1/input0"},
        FormCase{"NoSerialNoPhys", "", "", "hid:1209:00ab:phys="},
        FormCase{"SerialLookingLikePhys", "phys=x", "", "hid:1209:00ab:phys%3Dx"},
        FormCase{"SerialWithSlashAndPercent", "A/B%C", "usb-1/input0", "hid:1209:00ab:A%2FB%25C/input0"},
        FormCase{"SerialWithSpaceAndColon", "AB 12:34", "", "hid:1209:00ab:AB%2012:34"},
        FormCase{"SerialNonAscii", "\xC3\xA9t\xC3\xA9", "", "hid:1209:00ab:%C3%A9t%C3%A9"},
        FormCase{"PhysWithSpaceAndPercent", "", "my dev%1", "hid:1209:00ab:phys=my%20dev%251"}),
    [](const ::testing::TestParamInfo<FormCase>& p) { return p.param.name; });

// Refused are another scheme, a raw path, a missing or empty last field, IDs that are not exactly
// four hex digits, short or non-hex escapes, and anything other than one "/inputN" after the
// serial.
TEST(LocatorParse, RefusesWhatIsNotALocator) {
    for (const char* text :
         {"", "sim:1209:0001:SIM0001", "/dev/hidraw3", "hid:1209:0001", "hid:1209:0001:", "hid:129:0001:SN",
          "hid:12090:001:SN", "hid:12g9:0001:SN", "hid:1209:0001:SN%4", "hid:1209:0001:SN%G1", "hid:1209:0001:SN/",
          "hid:1209:0001:SN/input0/x", "hid:1209:0001:phys=%Z0"}) {
        EXPECT_FALSE(ParseLocator(text).has_value()) << text;
    }
}

TEST(LocatorMatch, TellsInterfacesAndBoxesApart) {
    const Locator box = MakeLocator(0x1209, 0x0001, "SN0001", "usb-0000:00:14.0-1/input0");
    // With a serial, the port part of phys is ignored and only the interface is compared.
    EXPECT_TRUE(LocatorMatches(box, 0x1209, 0x0001, "SN0001", "usb-0000:00:14.0-4/input0"))
        << "another port is the same box";
    EXPECT_FALSE(LocatorMatches(box, 0x1209, 0x0001, "SN0001", "usb-0000:00:14.0-1/input1"));
    EXPECT_FALSE(LocatorMatches(box, 0x1209, 0x0001, "SN0002", "usb-0000:00:14.0-1/input0"));
    EXPECT_FALSE(LocatorMatches(box, 0x1209, 0x0002, "SN0001", "usb-0000:00:14.0-1/input0"));
    EXPECT_FALSE(LocatorMatches(box, 0x1234, 0x0001, "SN0001", "usb-0000:00:14.0-1/input0"));

    // Without a serial the whole phys must match, so another port fails, and so does a device that
    // has a serial.
    const Locator noSerial = MakeLocator(0x1209, 0x0001, "", "usb-0000:00:14.0-1/input0");
    EXPECT_TRUE(LocatorMatches(noSerial, 0x1209, 0x0001, "", "usb-0000:00:14.0-1/input0"));
    EXPECT_FALSE(LocatorMatches(noSerial, 0x1209, 0x0001, "", "usb-0000:00:14.0-2/input0"));
    EXPECT_FALSE(LocatorMatches(noSerial, 0x1209, 0x0001, "SN0001", "usb-0000:00:14.0-1/input0"));
}

// Only "inputN", with one or more digits and after a '/', counts as an interface.
TEST(LocatorInterface, OnlyAnInputNumberCounts) {
    EXPECT_EQ(InterfaceOfPhys("usb-0000:00:14.0-1/input0"), "input0");
    EXPECT_EQ(InterfaceOfPhys("usb-0000:00:14.0-1.2/input12"), "input12");
    EXPECT_EQ(InterfaceOfPhys("usb-0000:00:14.0-1/input"), "");
    EXPECT_EQ(InterfaceOfPhys("usb-0000:00:14.0-1/inputx"), "");
    EXPECT_EQ(InterfaceOfPhys("input0"), "");
    EXPECT_EQ(InterfaceOfPhys(""), "");
}

}  // namespace
}  // namespace platform::hidraw
