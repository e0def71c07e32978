// The walk over the HID interfaces present, against wine's two virtual HID
// devices, and the serial number buffer's rules.
#include "platform/windows/HidInterfaceWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/windows/HidApi.h"
#include "platform/windows/tests/WineHost.h"

namespace platform::windows {
namespace {

// The records as this build defines them, not as the 32-bit layout does.
static_assert(sizeof(void*) != 8 || sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(void*) != 8 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    return text;
}

class WineHidDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::RunningUnderWine()) GTEST_SKIP() << "wine's virtual HID devices exist only under wine";
    }
};

TEST_F(WineHidDevices, WalkReadsAttributesCapabilitiesAndSerialOfTheAskedIds) {
    std::vector<std::wstring> paths;
    for (const uint16_t product : {test::kWineMouseProductId, test::kWineKeyboardProductId}) {
        SCOPED_TRACE(product);
        const std::vector<HidDeviceInfo> listed = WalkHidInterfaces(test::kWineVendorId, product);
        ASSERT_EQ(listed.size(), 1u) << "wine's virtual mouse, then its keyboard";
        const HidDeviceInfo& info = listed[0];
        EXPECT_EQ(info.vendorId, test::kWineVendorId);
        EXPECT_EQ(info.productId, product);
        // The path SetupAPI gave, which CreateFileW opened for the queries.
        EXPECT_EQ(Lower(info.path).rfind(L"\\\\?\\hid#vid_845e&pid_", 0), 0u) << info.path.c_str();
        EXPECT_TRUE(info.capabilitiesValid);
        EXPECT_GT(info.inputReportLength, 0u);
        EXPECT_LE(info.serialNumber.size(), kMaxSerialChars);
        paths.push_back(info.path);
    }
    EXPECT_NE(paths[0], paths[1]);
}

// The vendor ID and then the product ID are tested as soon as the attributes
// are read: an interface that shares one of them with the asked pair is not
// listed.
TEST_F(WineHidDevices, InterfacesOfOtherIdsAreLeftOut) {
    const uint16_t otherVendor = static_cast<uint16_t>(test::kWineVendorId ^ 0x0100);
    EXPECT_TRUE(WalkHidInterfaces(otherVendor, test::kWineMouseProductId).empty())
        << "the mouse's product, another vendor";
    EXPECT_TRUE(WalkHidInterfaces(test::kWineVendorId, 0x7FFF).empty()) << "wine's vendor, another product";
    for (const HidDeviceInfo& info : WalkHidInterfaces(test::kWineVendorId, test::kWineMouseProductId)) {
        EXPECT_EQ(info.productId, test::kWineMouseProductId) << "the keyboard is not listed for the mouse";
    }
}

TEST_F(WineHidDevices, TheToolFindsNoBoxAmongThem) {
    EXPECT_TRUE(PlatformHidBackend().Enumerate(kMakerVendorId, kTargetProductId).empty());
    EXPECT_EQ(PlatformHidBackend().Enumerate(test::kWineVendorId, test::kWineKeyboardProductId).size(), 1u)
        << "the platform's backend walks the same interfaces";
    CDeviceList boxes(kTargetProductId, L"ZEMKRUpdate");
    boxes.Enumerate();
    EXPECT_EQ(boxes.GetCount(), 0u);
}

struct SerialRow {
    const char* name;
    std::vector<wchar_t> buffer;
    std::wstring expected;
};

class SerialBuffer : public ::testing::TestWithParam<SerialRow> {};

TEST_P(SerialBuffer, IsCutAtTheFirstZeroAndAtTwentyCharacters) {
    const SerialRow& row = GetParam();
    EXPECT_EQ(SerialFromBuffer(row.buffer.data(), row.buffer.size()), row.expected);
}

std::vector<wchar_t> Chars(const std::wstring& text) { return std::vector<wchar_t>(text.begin(), text.end()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, SerialBuffer,
    ::testing::Values(SerialRow{"Zeroed", std::vector<wchar_t>(20, L'\0'), L""},
                      SerialRow{"Short", Chars(std::wstring(L"SN01\0junk", 9) + std::wstring(11, L'\0')), L"SN01"},
                      SerialRow{"FullWithoutZero", Chars(L"ABCDEFGHIJKLMNOPQRST"), L"ABCDEFGHIJKLMNOPQRST"},
                      SerialRow{"LongerBufferStillTwenty", Chars(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                                L"ABCDEFGHIJKLMNOPQRST"}),
    [](const ::testing::TestParamInfo<SerialRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace platform::windows
