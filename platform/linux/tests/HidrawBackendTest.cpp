// The hidraw backend over a fake sysfs tree and a fake /dev folder: what it
// lists, in which order, how it names interfaces, and how a device path finds
// its node again after the box came back under another number.
#include "platform/linux/HidrawBackend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/linux/tests/AsUnprivilegedUser.h"
#include "platform/linux/tests/FakeHidrawTree.h"

namespace platform::hidraw {
namespace {

using fake::BoxDescriptor;
using fake::FakeHidrawTree;
using fake::FakeInterface;
using fake::NodeKind;
using fake::NumberedDescriptor;

// The paths below spell these IDs as four lowercase hex digits each, so 0x1209 and 0x0001 become
// "1209:0001", and 0x04D8 becomes "04d8".
constexpr uint16_t kVendor = 0x1209;
constexpr uint16_t kProduct = 0x0001;

// Each call gives one interface of the box on the given node number, with the box's IDs and
// BoxDescriptor. By default it sits on interface 0 of port 1. Enumerate reports 128 in and 128 out
// for that descriptor. Tests change the index, serial or phys, or overwrite other fields on the
// returned copy before adding it to the tree.
FakeInterface Box(unsigned index, const std::string& serial, const std::string& phys = "usb-0000:00:14.0-1/input0") {
    FakeInterface box;
    box.index = index;
    box.vendorId = kVendor;
    box.productId = kProduct;
    box.uniq = serial;
    box.phys = phys;
    box.descriptor = BoxDescriptor();
    return box;
}

// A fresh tree is built for every test. The tree is declared before the backend, so it is
// constructed first: the backend's initializer reads the tree's roots and query, and would read an
// unbuilt member if the order were swapped.
class HidrawBackendTest : public ::testing::Test {
protected:
    FakeHidrawTree tree;
    HidrawBackend backend{tree.SysRoot(), tree.DevRoot(), tree.Query()};
};

// One row of what a listed interface must show. Rows with capabilitiesValid false expect both
// lengths to be zero.
struct Expected {
    std::wstring path;
    uint16_t vendorId;
    uint16_t productId;
    bool capabilitiesValid;
    uint16_t input;
    uint16_t output;
    std::wstring serial;
};

TEST_F(HidrawBackendTest, ListsEveryInterfaceOfTheAskedIdsInNodeNumberOrder) {
    // Sorting by node name as text would put "hidraw10" before "hidraw2". It must come after
    // hidraw9 here, so the order is by number and not by creation or by name.
    tree.Add(Box(10, "SN0010"));  // created first, listed after hidraw2..9
    tree.Add(Box(2, "SN0002"));
    // Product 0x0003 keeps the sibling out of the 1209:0001 list; it shows up only in the query
    // further down.
    FakeInterface sibling = Box(3, "SIB0003");
    sibling.productId = 0x0003;
    tree.Add(sibling);
    FakeInterface otherVendor = Box(4, "OV0004");
    otherVendor.vendorId = 0x04D8;
    otherVendor.name = "Other Maker Widget";
    tree.Add(otherVendor);
    // With no serial, the path falls back to "phys=" followed by the whole physical path, and the
    // serial stays empty.
    tree.Add(Box(5, "", "usb-0000:00:14.0-5/input0"));
    // Exactly 20 characters are kept whole. The 25-character serial on node 7 is cut to these same
    // 20 in serialNumber, while its path keeps all 25.
    tree.Add(Box(6, "ABCDEFGHIJKLMNOPQRST"));
    tree.Add(Box(7, "ABCDEFGHIJKLMNOPQRSTUVWXY"));
    tree.Add(Box(8, "SN0008", "usb-0000:00:14.0-8/input0"));
    // Same serial as node 8, so only the "/input1" taken from phys tells the two paths apart. The
    // numbered descriptor gives it lengths of 5 in and 9 out.
    FakeInterface secondInterface = Box(9, "SN0008", "usb-0000:00:14.0-8/input1");
    secondInterface.descriptor = NumberedDescriptor();
    tree.Add(secondInterface);
    FakeInterface broken = Box(11, "SN0011");
    // A descriptor that fails to parse does not drop the interface. It is still listed, with
    // capabilitiesValid false and zero lengths, and so is the interface with no descriptor at all.
    broken.descriptor = {0xA1, 0x01, 0x75, 0x08};  // collection never closed
    tree.Add(broken);
    FakeInterface noDescriptor = Box(12, "SN0012");
    noDescriptor.withDescriptor = false;
    tree.Add(noDescriptor);

    const std::vector<Expected> expected = {
        {L"hid:1209:0001:SN0002/input0", kVendor, kProduct, true, 128, 128, L"SN0002"},
        {L"hid:1209:0001:phys=usb-0000:00:14.0-5/input0", kVendor, kProduct, true, 128, 128, L""},
        {L"hid:1209:0001:ABCDEFGHIJKLMNOPQRST/input0", kVendor, kProduct, true, 128, 128, L"ABCDEFGHIJKLMNOPQRST"},
        {L"hid:1209:0001:ABCDEFGHIJKLMNOPQRSTUVWXY/input0", kVendor, kProduct, true, 128, 128, L"ABCDEFGHIJKLMNOPQRST"},
        {L"hid:1209:0001:SN0008/input0", kVendor, kProduct, true, 128, 128, L"SN0008"},
        {L"hid:1209:0001:SN0008/input1", kVendor, kProduct, true, 5, 9, L"SN0008"},
        {L"hid:1209:0001:SN0010/input0", kVendor, kProduct, true, 128, 128, L"SN0010"},
        {L"hid:1209:0001:SN0011/input0", kVendor, kProduct, false, 0, 0, L"SN0011"},
        {L"hid:1209:0001:SN0012/input0", kVendor, kProduct, false, 0, 0, L"SN0012"},
    };
    // ASSERT_EQ inside a lambda returns only from the lambda. On a size mismatch the element loop
    // is skipped, and the test goes on to the later queries.
    const auto check = [](const std::vector<HidDeviceInfo>& listed, const std::vector<Expected>& wanted) {
        ASSERT_EQ(listed.size(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(listed[i].path, wanted[i].path);
            EXPECT_EQ(listed[i].vendorId, wanted[i].vendorId);
            EXPECT_EQ(listed[i].productId, wanted[i].productId);
            EXPECT_EQ(listed[i].capabilitiesValid, wanted[i].capabilitiesValid);
            EXPECT_EQ(listed[i].inputReportLength, wanted[i].input);
            EXPECT_EQ(listed[i].outputReportLength, wanted[i].output);
            EXPECT_EQ(listed[i].serialNumber, wanted[i].serial);
        }
    };
    const std::vector<HidDeviceInfo> listed = backend.Enumerate(kVendor, kProduct);
    check(listed, expected);
    // productString comes from the interface's name: Box leaves the default, and otherVendor's own
    // name is checked below.
    EXPECT_EQ(listed.at(0).productString, L"ZEMK R4 B");

    // The sibling and the other maker's device share one ID with the boxes;
    // each is listed for its own pair of IDs alone.
    check(backend.Enumerate(kVendor, 0x0003),
          {{L"hid:1209:0003:SIB0003/input0", kVendor, 0x0003, true, 128, 128, L"SIB0003"}});
    const std::vector<HidDeviceInfo> otherMaker = backend.Enumerate(0x04D8, kProduct);
    check(otherMaker, {{L"hid:04d8:0001:OV0004/input0", 0x04D8, kProduct, true, 128, 128, L"OV0004"}});
    EXPECT_EQ(otherMaker.at(0).productString, L"Other Maker Widget");
    // No interface has both 04D8 and 0003, so matching needs both IDs and not either one alone.
    EXPECT_TRUE(backend.Enumerate(0x04D8, 0x0003).empty());
}

// Each é is two UTF-8 bytes. Cutting at 20 bytes would leave 10 characters; the result must be 20
// characters, which is 40 bytes.
TEST_F(HidrawBackendTest, SerialIsDecodedFromUtf8AndCutByCharacters) {
    // 22 characters, 44 bytes: the cut is after the 20th character, not byte.
    std::string serial;
    for (int i = 0; i < 22; ++i) serial += "\xC3\xA9";  // é
    tree.Add(Box(0, serial));
    const auto listed = backend.Enumerate(kVendor, kProduct);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].serialNumber, std::wstring(20, L'\u00E9'));
}

// Only hidraw1 qualifies. The others have no HID_ID (2), a vendor field of 00011209, which is
// wider than 16 bits (3), only two ID fields (4), or a non-hex digit (5). Then come an entry with
// no device/uevent (6), a non-numeric suffix (hidrawx), and a name that does not start with
// hidraw.
TEST_F(HidrawBackendTest, LeavesOutEntriesThatAreNotHidrawInterfaces) {
    tree.Add(Box(1, "SN0001"));
    tree.WriteUevent(2, "DRIVER=hid-generic\nHID_NAME=no id\n");
    tree.WriteUevent(3, "HID_ID=0003:00011209:00000001\n");  // vendor wider than 16 bits
    tree.WriteUevent(4, "HID_ID=0003:1209\n");
    tree.WriteUevent(5, "HID_ID=0003:0000120X:00000001\n");
    std::filesystem::create_directories(tree.SysRoot() + "/class/hidraw/hidraw6");  // no device/uevent
    std::filesystem::create_directories(tree.SysRoot() + "/class/hidraw/hidrawx/device");
    std::filesystem::create_directories(tree.SysRoot() + "/class/hidraw/other/device");
    const auto listed = backend.Enumerate(kVendor, kProduct);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, L"hid:1209:0001:SN0001/input0");
}

// The kernel copies a box's serial number into the uevent unescaped: a line
// feed in it must neither cut the serial nor let it forge a line of the kernel.
TEST_F(HidrawBackendTest, SerialThatForgesAnIdLineLeavesTheDeviceWhatItIs) {
    // The serial holds a line feed followed by a HID_ID line carrying the box's IDs. The
    // interface's real IDs are 1234:5678.
    FakeInterface foreign = Box(0, "X\nHID_ID=0003:00001209:00000001");
    foreign.vendorId = 0x1234;
    foreign.productId = 0x5678;
    tree.Add(foreign);
    // The forged line must not make the interface match the box's IDs.
    EXPECT_TRUE(backend.Enumerate(kVendor, kProduct).empty());
    const auto listed = backend.Enumerate(0x1234, 0x5678);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].vendorId, 0x1234);
    EXPECT_EQ(listed[0].productId, 0x5678);
    // Counting the line feed as one character, the first 20 characters of the serial end inside
    // the forged vendor field.
    EXPECT_EQ(listed[0].serialNumber, L"X\nHID_ID=0003:000012");
}

// ScanHidrawNodes keeps uniq, hidName and phys byte for byte, line feeds included. Only the listed
// path escapes them: line feed becomes %0A and "=" becomes %3D.
TEST_F(HidrawBackendTest, SerialAndNameWithLineFeedsAreReadWhole) {
    FakeInterface box = Box(0, "SN\n\nA=B\n");
    box.name = "ZEMK\nHID_ID=0003:00000000:00000000";
    tree.Add(box);
    const auto nodes = ScanHidrawNodes(tree.SysRoot());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].uniq, "SN\n\nA=B\n");
    EXPECT_EQ(nodes[0].hidName, "ZEMK\nHID_ID=0003:00000000:00000000");
    EXPECT_EQ(nodes[0].phys, "usb-0000:00:14.0-1/input0");
    EXPECT_EQ(backend.Enumerate(kVendor, kProduct).at(0).path, L"hid:1209:0001:SN%0A%0AA%3DB%0A/input0");
}

// A null id means the row expects no HID_ID at all.
struct UeventCase {
    const char* name;
    const char* text;
    const char* id;  // null: none
    const char* uniq;
};

class HidUeventParse : public ::testing::TestWithParam<UeventCase> {};

TEST_P(HidUeventParse, TakesEachKeyWhereTheKernelWritesIt) {
    const UeventCase& c = GetParam();
    const HidUevent uevent = ParseHidUevent(c.text);
    EXPECT_EQ(uevent.id.has_value(), c.id != nullptr);
    // This guard stops the test from dereferencing an empty optional after the has_value
    // expectation has already failed.
    if (c.id != nullptr && uevent.id) {
        EXPECT_EQ(*uevent.id, c.id);
    }
    EXPECT_EQ(uevent.uniq, c.uniq);
}

// The rows fix the rule: HID_ID is taken from its first line only. Everything after "HID_UNIQ=" up
// to a line starting "MODALIAS=" belongs to the serial, or to the end of the text if that line is
// missing, with one final line feed dropped. A later HID_ID or HID_NAME line inside that span
// stays serial text, and lines before the first key are ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, HidUeventParse,
    ::testing::Values(UeventCase{"Plain", "HID_ID=0003:00001209:00000001\nHID_UNIQ=SN1\nMODALIAS=hid\n",
                                 "0003:00001209:00000001", "SN1"},
                      UeventCase{"NoId", "HID_NAME=x\nHID_UNIQ=SN1\n", nullptr, "SN1"},
                      UeventCase{"SecondIdIsText", "HID_ID=1\nHID_UNIQ=a\nHID_ID=2\n", "1", "a\nHID_ID=2"},
                      UeventCase{"KeyBeforeItsPlaceIsText", "HID_ID=1\nHID_UNIQ=a\nHID_NAME=b\nMODALIAS=m\n", "1",
                                 "a\nHID_NAME=b"},
                      UeventCase{"EmptyLineInSerial", "HID_ID=1\nHID_UNIQ=\n\nMODALIAS=m\n", "1", "\n"},
                      UeventCase{"LineBeforeAnyKeyIsIgnored", "junk\nHID_ID=1\nHID_UNIQ=s", "1", "s"}),
    [](const ::testing::TestParamInfo<UeventCase>& row) { return std::string(row.param.name); });

TEST(HidrawBackendRoots, NoHidrawClassMeansNoInterfaces) {
    FakeHidrawTree tree;
    // With the whole sysfs root gone, Enumerate gives an empty list rather than failing.
    std::filesystem::remove_all(tree.SysRoot());
    HidrawBackend backend(tree.SysRoot(), tree.DevRoot(), tree.Query());
    EXPECT_TRUE(backend.Enumerate(kVendor, kProduct).empty());
}

// With no device node and the dev root removed, the interface is still listed: enumeration reads
// sysfs alone.
TEST_F(HidrawBackendTest, EnumerationOpensNoDeviceNode) {
    tree.Add(Box(1, "SN0001"), NodeKind::None);
    std::filesystem::remove_all(tree.DevRoot());
    EXPECT_EQ(backend.Enumerate(kVendor, kProduct).size(), 1u);
}

// The path carries the serial and interface, not the node number. It therefore goes dead while the
// box is away, then resolves to node 7 even on another port.
TEST_F(HidrawBackendTest, PathFindsTheBoxUnderItsNewNodeNumber) {
    tree.Add(Box(3, "SN0001"));
    tree.Add(Box(4, "SN0002"));
    const std::wstring path = backend.Enumerate(kVendor, kProduct).at(0).path;
    ASSERT_EQ(backend.DevicePathOf(*backend.Resolve(path)), tree.NodePath(3));

    // The box leaves the bus and returns as hidraw7; another box took no part.
    tree.Remove(3);
    EXPECT_FALSE(backend.Resolve(path).has_value());
    tree.Add(Box(7, "SN0001", "usb-0000:00:14.0-2/input0"));  // another port, too
    const auto node = backend.Resolve(path);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(backend.DevicePathOf(*node), tree.NodePath(7));

    // Open goes to the new node: the report lands in hidraw7, whole, ID first.
    std::wstring reason;
    auto handle = backend.Open(path, HidAccess::Write, &reason);
    ASSERT_NE(handle, nullptr) << ToUtf8(reason);
    // Byte 0 is the report ID, 0 for this unnumbered box, so 128 bytes is the 127-byte output plus
    // the ID. Node 7 receives all 128 bytes unchanged, and node 4 receives nothing.
    std::vector<uint8_t> report(128, 0);
    report[1] = 16;
    report[2] = 1;
    report[127] = 0xEE;
    ASSERT_TRUE(handle->Write(report.data(), report.size()));
    handle->Close();
    EXPECT_EQ(tree.ReadNode(7), std::string(report.begin(), report.end()));
    EXPECT_TRUE(tree.ReadNode(4).empty());
}

// Both nodes share serial SN0008. The "/input0" and "/input1" suffixes send each path to its own
// node.
TEST_F(HidrawBackendTest, EachInterfaceOfOneBoxOpensItsOwnNode) {
    tree.Add(Box(5, "SN0008", "usb-0000:00:14.0-8/input0"));
    tree.Add(Box(6, "SN0008", "usb-0000:00:14.0-8/input1"));
    const auto listed = backend.Enumerate(kVendor, kProduct);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(backend.DevicePathOf(*backend.Resolve(listed[0].path)), tree.NodePath(5));
    EXPECT_EQ(backend.DevicePathOf(*backend.Resolve(listed[1].path)), tree.NodePath(6));
}

// Without serials, the "phys=" path keeps port 1 and port 2 apart, so listed[1] goes to node 2.
TEST_F(HidrawBackendTest, BoxWithoutSerialIsFoundByItsPhysicalPath) {
    tree.Add(Box(1, "", "usb-0000:00:14.0-1/input0"));
    tree.Add(Box(2, "", "usb-0000:00:14.0-2/input0"));
    const auto listed = backend.Enumerate(kVendor, kProduct);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(backend.DevicePathOf(*backend.Resolve(listed[1].path)), tree.NodePath(2));
}

TEST_F(HidrawBackendTest, OpenOfAnAbsentBoxSaysSo) {
    tree.Add(Box(1, "SN0001"));
    // An unknown serial, a raw /dev path and an empty string all fail the same way, and the reason
    // quotes the path as given.
    for (const std::wstring path : {L"hid:1209:0001:SN0009/input0", L"/dev/hidraw1", L""}) {
        std::wstring reason;
        EXPECT_EQ(backend.Open(path, HidAccess::Read, &reason), nullptr);
        EXPECT_EQ(reason, L"device not present: " + path);
    }
}

// A directory at the node path makes the write open fail with EISDIR. The reason is the node path,
// ": ", then the system's text for the error.
TEST_F(HidrawBackendTest, OpenFailureNamesTheNodeAndTheError) {
    tree.Add(Box(1, "SN0001"), NodeKind::None);
    std::filesystem::create_directories(tree.NodePath(1));  // EISDIR for a write open
    std::wstring reason;
    EXPECT_EQ(backend.Open(L"hid:1209:0001:SN0001/input0", HidAccess::Write, &reason), nullptr);
    EXPECT_EQ(reason, FromUtf8(tree.NodePath(1)) + L": Is a directory");
}

// For bus 0x03, the port is phys with its "/inputN" part removed, and a phys without a slash is
// kept whole. The other buses in the table give an empty port.
TEST(HidrawPort, IsThePhysicalPathOfAUsbBoxWithoutItsInterface) {
    struct Case {
        uint16_t bus;
        const char* phys;
        const char* port;
    };
    const Case cases[] = {
        {0x03, "usb-0000:00:14.0-1/input0", "usb-0000:00:14.0-1"},
        {0x03, "usb-0000:00:14.0-1.4.2/input1", "usb-0000:00:14.0-1.4.2"},
        {0x03, "usb-0000:00:14.0-1", "usb-0000:00:14.0-1"},
        {0x05, "00:1a:7d:da:71:13", ""},  // Bluetooth names the adapter, not the box
        {0x06, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phys);
        EXPECT_EQ(PortOf(c.bus, c.phys), c.port);
    }
}

// The key is built from IDs and port, not serial. Interfaces 0 and 1 on port 1 share one key,
// while the same serial on port 2 gets a different one.
TEST_F(HidrawBackendTest, BoxIdentityTellsTwinsApartAndJoinsTheInterfacesOfOneBox) {
    tree.Add(Box(0, "SN0001", "usb-0000:00:14.0-1/input0"));
    tree.Add(Box(1, "SN0001", "usb-0000:00:14.0-1/input1"));
    tree.Add(Box(2, "SN0001", "usb-0000:00:14.0-2/input0"));
    const auto nodes = ScanHidrawNodes(tree.SysRoot());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(IdentityOf(nodes[0]).Key(), L"hid:1209:0001:port=usb-0000:00:14.0-1");
    EXPECT_EQ(IdentityOf(nodes[0]).Key(), IdentityOf(nodes[1]).Key());
    EXPECT_TRUE(IdentityOf(nodes[0]).SameBox(IdentityOf(nodes[1])));
    EXPECT_NE(IdentityOf(nodes[0]).Key(), IdentityOf(nodes[2]).Key());
    EXPECT_FALSE(IdentityOf(nodes[0]).SameBox(IdentityOf(nodes[2])));
}

// Two boxes with one serial number, so one path: an open that expects the
// first box takes a node on its port only, whatever else the bus holds.
TEST_F(HidrawBackendTest, AnOpenThatExpectsABoxNeverTakesItsTwin) {
    const std::string port1 = "usb-0000:00:14.0-1/input0";
    tree.Add(Box(0, "SN0001", port1));
    tree.Add(Box(1, "SN0001", "usb-0000:00:14.0-2/input0"));
    const std::wstring path = backend.Enumerate(kVendor, kProduct).at(0).path;
    ASSERT_EQ(path, backend.Enumerate(kVendor, kProduct).at(1).path) << "twins share their path";
    // The first open records the box it reached, including its port. Passing that record as
    // options.expected then limits later opens to a node on that port.
    HidOpenResult first = backend.OpenInterface(path, HidAccess::Write, {});
    ASSERT_NE(first.handle, nullptr) << ToUtf8(first.reason);
    first.handle->Close();
    EXPECT_EQ(first.box.port, L"usb-0000:00:14.0-1");
    HidOpenOptions options;
    options.expected = first.box;

    // The box leaves the bus with its twin still there: not present.
    tree.Remove(0);
    HidOpenResult away = backend.OpenInterface(path, HidAccess::Write, options);
    EXPECT_EQ(away.handle, nullptr);
    EXPECT_EQ(away.error, HidOpenError::Absent);
    // A twin plugged in meanwhile takes the free node 0 and is not taken either.
    tree.Add(Box(0, "SN0001", "usb-0000:00:14.0-3/input0"));
    away = backend.OpenInterface(path, HidAccess::Write, options);
    EXPECT_EQ(away.handle, nullptr);
    EXPECT_EQ(away.error, HidOpenError::Absent);

    // The box comes back on its port, as hidraw2: that node it is.
    tree.Add(Box(2, "SN0001", port1));
    HidOpenResult back = backend.OpenInterface(path, HidAccess::Write, options);
    ASSERT_NE(back.handle, nullptr) << ToUtf8(back.reason);
    std::vector<uint8_t> report(128, 0);
    report[1] = 16;
    ASSERT_TRUE(back.handle->Write(report.data(), report.size()));
    back.handle->Close();
    EXPECT_EQ(tree.ReadNode(2).size(), 128u);
    EXPECT_TRUE(tree.ReadNode(0).empty());
    EXPECT_TRUE(tree.ReadNode(1).empty());
    EXPECT_TRUE(back.box.SameBox(first.box));
}

// The node the scan saw may belong to another device once it is opened:
// what the descriptor says decides, and a mismatch is not this box.
TEST_F(HidrawBackendTest, ANodeThatChangedHandsIsClosedAndNotThisBox) {
    // NodeFacts holds bus, vendor, product and phys, in that order. SetFacts changes what the node
    // reports after the scan has already listed it.
    struct Case {
        const char* what;
        NodeFacts facts;
    };
    const std::string phys = "usb-0000:00:14.0-1/input0";
    const Case cases[] = {
        {"another vendor", NodeFacts{0x03, 0x04D8, kProduct, phys}},
        {"another product", NodeFacts{0x03, kVendor, 0x0003, phys}},
        {"another bus", NodeFacts{0x05, kVendor, kProduct, phys}},
        {"a twin on another port", NodeFacts{0x03, kVendor, kProduct, "usb-0000:00:14.0-2/input0"}},
        {"another interface", NodeFacts{0x03, kVendor, kProduct, "usb-0000:00:14.0-1/input1"}},
    };
    tree.Add(Box(0, "SN0001", phys));
    const std::wstring path = backend.Enumerate(kVendor, kProduct).at(0).path;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.SetFacts(0, c.facts);
        for (const HidAccess access : {HidAccess::Write, HidAccess::Read}) {
            // Both access modes check the facts. Each mismatch, including a different interface on
            // the right port, gives NotThisBox, and the reason names the node.
            const HidOpenResult result = backend.OpenInterface(path, access, {});
            EXPECT_EQ(result.handle, nullptr);
            EXPECT_EQ(result.error, HidOpenError::NotThisBox);
            EXPECT_NE(result.reason.find(FromUtf8(tree.NodePath(0))), std::wstring::npos) << ToUtf8(result.reason);
        }
    }
    // Restoring the listed facts makes the open succeed again. This shows the refusals above came
    // from the facts and nothing else.
    tree.SetFacts(0, NodeFacts{0x03, kVendor, kProduct, phys});
    EXPECT_NE(backend.OpenInterface(path, HidAccess::Write, {}).handle, nullptr);
}

TEST_F(HidrawBackendTest, AnOpenFailureSaysWhichKindItIs) {
    tree.Add(Box(1, "SN0001"), NodeKind::None);
    const std::wstring path = L"hid:1209:0001:SN0001/input0";
    // The node is listed in sysfs but has no /dev file, so this counts as Absent, just like an
    // unknown serial.
    EXPECT_EQ(backend.OpenInterface(path, HidAccess::Write, {}).error, HidOpenError::Absent)
        << "the node went between the scan and the open";
    EXPECT_EQ(backend.OpenInterface(L"hid:1209:0001:SN0009/input0", HidAccess::Write, {}).error, HidOpenError::Absent);
    std::filesystem::create_directories(tree.NodePath(1));
    EXPECT_EQ(backend.OpenInterface(path, HidAccess::Write, {}).error, HidOpenError::Other);
    // The directory is removed first so that MakeNode can create a regular file at the same path.
    std::filesystem::remove(tree.NodePath(1));
    tree.MakeNode(1, NodeKind::RegularFile);
    tree.LetEveryoneRead();
    chmod(tree.NodePath(1).c_str(), 0);
    // The open runs as an unprivileged user, because a privileged process passes permission checks
    // even on a node with mode 0.
    as_unprivileged_user::Run(
        [&] { EXPECT_EQ(backend.OpenInterface(path, HidAccess::Write, {}).error, HidOpenError::PermissionDenied); });
}

// Only exclusive opens shut each other out. A second exclusive open gets AnotherInstance, a shared
// read open still succeeds, and Close frees the node for the next exclusive open.
TEST_F(HidrawBackendTest, AnExclusiveOpenKeepsOtherExclusiveOpenersOffTheNode) {
    tree.Add(Box(0, "SN0001"));
    const std::wstring path = backend.Enumerate(kVendor, kProduct).at(0).path;
    HidOpenOptions exclusive;
    exclusive.exclusive = true;
    HidOpenResult first = backend.OpenInterface(path, HidAccess::Write, exclusive);
    ASSERT_NE(first.handle, nullptr) << ToUtf8(first.reason);
    EXPECT_TRUE(first.note.empty());

    const HidOpenResult second = backend.OpenInterface(path, HidAccess::Write, exclusive);
    EXPECT_EQ(second.handle, nullptr);
    EXPECT_EQ(second.error, HidOpenError::AnotherInstance);
    // Shared opens are not held off: the read handle of the holder is one.
    EXPECT_NE(backend.OpenInterface(path, HidAccess::Read, {}).handle, nullptr);

    first.handle->Close();
    EXPECT_NE(backend.OpenInterface(path, HidAccess::Write, exclusive).handle, nullptr);
}

TEST(HidrawOpenFailureReason, IsTheNodeAndTheSystemsWords) {
    // The reason is the node path, ": ", then the system's message for the errno.
    EXPECT_EQ(OpenFailureReason("/dev/hidraw3", EACCES), L"/dev/hidraw3: Permission denied");
    EXPECT_EQ(OpenFailureReason("/dev/hidraw3", ENOENT), L"/dev/hidraw3: No such file or directory");
}

// The remedy for a refused node names the rule where the build installs it,
// and the group that the rule opens the box to.
TEST(HidrawOpenFailureReason, RemedyNamesTheInstalledUdevRule) {
    // The remedy is multi-line text and must end with a line feed.
    const std::string remedy = HidAccessRemedy();
    EXPECT_NE(remedy.find("/usr/lib/udev/rules.d/70-zemk-r4b.rules\n"), std::string::npos) << remedy;
    EXPECT_NE(remedy.find("udevadm control --reload-rules"), std::string::npos) << remedy;
    // Over ssh there is no seat: the group is the way in, and it takes a new login.
    EXPECT_NE(remedy.find("'sudo usermod -aG plugdev $USER', then log in again"), std::string::npos) << remedy;
    EXPECT_EQ(remedy.back(), '\n');
}

// Opening through the path gives exactly the reason that OpenFailureReason builds for EACCES on
// that node.
TEST_F(HidrawBackendTest, NodeTheUserMayNotOpenGivesTheRemedy) {
    tree.Add(Box(1, "SN0001"));
    tree.LetEveryoneRead();
    chmod(tree.NodePath(1).c_str(), 0);
    as_unprivileged_user::Run([&] {
        std::wstring reason;
        EXPECT_EQ(backend.Open(L"hid:1209:0001:SN0001/input0", HidAccess::Read, &reason), nullptr);
        EXPECT_EQ(reason, OpenFailureReason(tree.NodePath(1), EACCES));
    });
}

// Reads through Open: a FIFO stands for the node; the test writes what the
// kernel would deliver.
class HidrawBackendReadTest : public HidrawBackendTest {
protected:
    // The backend opens the FIFO for reading first. That order is needed because a non-blocking
    // write-only open of a FIFO fails with ENXIO while no reader has it open. The path is the
    // first listed one, so tests add a single interface.
    std::shared_ptr<HidHandle> OpenForRead(const FakeInterface& interface) {
        tree.Add(interface, NodeKind::Fifo);
        std::wstring reason;
        auto handle = backend.Open(backend.Enumerate(kVendor, kProduct).at(0).path, HidAccess::Read, &reason);
        EXPECT_NE(handle, nullptr) << ToUtf8(reason);
        writer = open(tree.NodePath(interface.index).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(writer, 0);
        return handle;
    }
    // Each call is one write, so one report is delivered per call.
    void Deliver(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // writer is still -1 if OpenForRead never ran or its open failed, and then nothing is closed.
    void TearDown() override {
        if (writer >= 0) close(writer);
    }
    int writer = -1;
};

// The 127-byte body goes in with no ID byte. The read must put ID 0 in front and shift the body
// one place, filling all 128 bytes. The 0xAA fill shows up any byte that was not written.
TEST_F(HidrawBackendReadTest, UnnumberedReportGetsItsReportIdBack) {
    auto handle = OpenForRead(Box(1, "SN0001"));
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> body(127);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i + 1);
    Deliver(body);  // hidraw drops the ID byte of unnumbered reports
    std::vector<uint8_t> buffer(128, 0xAA);
    ASSERT_TRUE(handle->Read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), buffer.begin() + 1));
}

// The numbered descriptor's input is 5 bytes with the ID included, so report 1 arrives unchanged,
// its ID still first.
TEST_F(HidrawBackendReadTest, NumberedReportIsDeliveredAsIs) {
    FakeInterface numbered = Box(1, "SN0001");
    numbered.descriptor = NumberedDescriptor();
    auto handle = OpenForRead(numbered);
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> report = {0x01, 0x10, 0x20, 0x30, 0x40};
    Deliver(report);
    std::vector<uint8_t> buffer(5, 0xAA);
    ASSERT_TRUE(handle->Read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, report);
}

}  // namespace
}  // namespace platform::hidraw
