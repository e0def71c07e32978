// Which box an open that expects one may take: the same box by its port, or,
// where only one of the two opens could tell the port, by a serial number that
// no other box present has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Hid.h"

namespace platform {
namespace {

// Box builds identities that differ only in port and serial number, with bus, bus type, vendor and
// product the same, so a row's outcome rests on those two fields unless OtherModel or OtherBus
// changes one more.
HidBoxIdentity Box(const std::wstring& port, const std::wstring& serial) {
    HidBoxIdentity box;
    box.bus = L"hid";
    box.busType = 3;
    box.vendorId = 0x1209;
    box.productId = 0x0001;
    box.port = port;
    box.serialNumber = serial;
    return box;
}

// One decision: the box the open expects, whether its serial number told it apart
// (`serialTellsBox`, handed to the options as is), the box now found, the other boxes present and
// the answer AcceptsBox must give.
struct AcceptRow {
    const char* name;
    HidBoxIdentity expected;
    bool serialTellsBox;
    HidBoxIdentity found;
    std::vector<HidBoxIdentity> present;  // besides `found`
    bool accepted;
};

class BoxAcceptanceTest : public ::testing::TestWithParam<AcceptRow> {};

// `found` is appended to `present`, so the list the callback gives AcceptsBox always holds the
// found box itself; the lambda returns it by value, a fresh copy on each call.
TEST_P(BoxAcceptanceTest, Decides) {
    const AcceptRow& row = GetParam();
    HidOpenOptions options;
    options.expected = row.expected;
    options.serialTellsBox = row.serialTellsBox;
    std::vector<HidBoxIdentity> present = row.present;
    present.push_back(row.found);
    EXPECT_EQ(AcceptsBox(options, row.found, [&present] { return present; }), row.accepted);
}

// Only the product id changes; port and serial stay, so a row shows that a matching serial on
// another model is not the expected box.
HidBoxIdentity OtherModel(HidBoxIdentity box) {
    box.productId = 0x0002;
    return box;
}

// Only the bus changes, so a row shows that port and serial alone do not make a match across
// buses.
HidBoxIdentity OtherBus(HidBoxIdentity box) {
    box.bus = L"sim";
    return box;
}

// A worked case: in "PortAppeared" the expected box had no port, the found one has port 1 and the
// same serial "SN1", the serial told the box and nothing else is present, so it is accepted; the
// same find is refused where the serial did not tell the box ("PortAppearedButTheSerialWasShared")
// or where another box of the model with "SN1" is present, on a port or without one. A present box
// equal to the found one (a second interface) or of another model does not count as such a twin.
INSTANTIATE_TEST_SUITE_P(
    Rows, BoxAcceptanceTest,
    ::testing::Values(
        AcceptRow{"NothingExpected", HidBoxIdentity{}, false, Box(L"1", L"SN1"), {}, true},
        AcceptRow{"SamePort", Box(L"1", L"SN1"), false, Box(L"1", L"SN1"), {Box(L"2", L"SN1")}, true},
        AcceptRow{"AnotherPort", Box(L"1", L"SN1"), true, Box(L"2", L"SN1"), {}, false},
        AcceptRow{"NoPortEitherSameSerial", Box(L"", L"SN1"), false, Box(L"", L"SN1"), {}, true},
        AcceptRow{"NoPortEitherOtherSerial", Box(L"", L"SN1"), true, Box(L"", L"SN2"), {}, false},
        AcceptRow{"PortAppeared", Box(L"", L"SN1"), true, Box(L"1", L"SN1"), {}, true},
        AcceptRow{"PortGone", Box(L"1", L"SN1"), true, Box(L"", L"SN1"), {}, true},
        AcceptRow{"PortAppearedButTheSerialWasShared", Box(L"", L"SN1"), false, Box(L"1", L"SN1"), {}, false},
        AcceptRow{"PortAppearedOtherSerial", Box(L"", L"SN1"), true, Box(L"1", L"SN2"), {}, false},
        AcceptRow{"PortAppearedEmptySerial", Box(L"", L""), true, Box(L"1", L""), {}, false},
        AcceptRow{"PortAppearedOtherModel", Box(L"", L"SN1"), true, OtherModel(Box(L"1", L"SN1")), {}, false},
        AcceptRow{"PortAppearedOtherBus", Box(L"", L"SN1"), true, OtherBus(Box(L"1", L"SN1")), {}, false},
        AcceptRow{
            "PortAppearedTwinOnAnotherPort", Box(L"", L"SN1"), true, Box(L"1", L"SN1"), {Box(L"2", L"SN1")}, false},
        AcceptRow{"PortAppearedTwinWithoutPort", Box(L"", L"SN1"), true, Box(L"1", L"SN1"), {Box(L"", L"SN1")}, false},
        AcceptRow{"PortGoneTwinOnAPort", Box(L"1", L"SN1"), true, Box(L"", L"SN1"), {Box(L"2", L"SN1")}, false},
        AcceptRow{"PortAppearedSecondInterfaceOfTheBox",
                  Box(L"", L"SN1"),
                  true,
                  Box(L"1", L"SN1"),
                  {Box(L"1", L"SN1")},
                  true},
        AcceptRow{"PortAppearedOtherModelWithTheSerial",
                  Box(L"", L"SN1"),
                  true,
                  Box(L"1", L"SN1"),
                  {OtherModel(Box(L"2", L"SN1"))},
                  true}),
    [](const ::testing::TestParamInfo<AcceptRow>& row) { return std::string(row.param.name); });

// Where no port tells the box, its serial number does: two boxes without a
// port that differ only in it are two boxes, with two locks.
TEST(BoxIdentity, WithoutAPortTheSerialNumberTellsTheBox) {
    // Neither has a port, so SameBox compares serial numbers, and Key differs with them: two locks
    // for two boxes.
    EXPECT_TRUE(Box(L"", L"SN1").SameBox(Box(L"", L"SN1")));
    EXPECT_FALSE(Box(L"", L"SN1").SameBox(Box(L"", L"SN2")));
    EXPECT_NE(Box(L"", L"SN1").Key(), Box(L"", L"SN2").Key());
    // A port tells it alone.
    EXPECT_TRUE(Box(L"1", L"SN1").SameBox(Box(L"1", L"SN2")));
    // With equal ports the keys are equal though the serials differ: the port alone tells the box.
    EXPECT_EQ(Box(L"1", L"SN1").Key(), Box(L"1", L"SN2").Key());
}

// Copies of the box itself and a box of another model with the same serial do not count against
// it; a box of the model with the same serial does, whether it has another port or none.
TEST(SerialIsUnique, CountsOtherBoxesOfTheModelOnly) {
    const HidBoxIdentity box = Box(L"1", L"SN1");
    EXPECT_TRUE(SerialIsUnique(box, {box, box, Box(L"2", L"SN2"), OtherModel(Box(L"3", L"SN1"))}));
    EXPECT_FALSE(SerialIsUnique(box, {box, Box(L"2", L"SN1")}));
    EXPECT_FALSE(SerialIsUnique(box, {box, Box(L"", L"SN1")}));
    // An empty serial number is not unique even when its box is the only one listed.
    EXPECT_FALSE(SerialIsUnique(Box(L"1", L""), {Box(L"1", L"")}));
}

}  // namespace
}  // namespace platform
