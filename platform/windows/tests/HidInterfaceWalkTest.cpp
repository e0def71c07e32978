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

std::vector<HidDeviceInfo> WineDevices(const std::vector<HidDeviceInfo>& all) {
    std::vector<HidDeviceInfo> wine;
    std::copy_if(all.begin(), all.end(), std::back_inserter(wine),
                 [](const HidDeviceInfo& info) { return info.vendorId == test::kWineVendorId; });
    return wine;
}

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

TEST_F(WineHidDevices, WalkReadsAttributesCapabilitiesAndSerialOfWantedInterfaces) {
    int asked = 0;
    const std::vector<HidDeviceInfo> wine = WineDevices(WalkHidInterfaces([&asked](uint16_t, uint16_t) {
        ++asked;
        return true;
    }));
    ASSERT_EQ(wine.size(), 2u) << "wine's virtual mouse and keyboard";
    EXPECT_GE(asked, 2);
    for (const HidDeviceInfo& info : wine) {
        // The path SetupAPI gave, which CreateFileW opened for the queries.
        EXPECT_EQ(Lower(info.path).rfind(L"\\\\?\\hid#vid_845e&pid_", 0), 0u) << info.path.c_str();
        EXPECT_TRUE(info.capabilitiesValid);
        EXPECT_GT(info.inputReportLength, 0u);
        EXPECT_LE(info.serialNumber.size(), kMaxSerialChars);
    }
    EXPECT_NE(wine[0].productId, wine[1].productId);
}

TEST_F(WineHidDevices, UnwantedInterfacesKeepTheirIdsButAreNotAskedForCapabilities) {
    std::vector<std::pair<uint16_t, uint16_t>> seen;
    const std::vector<HidDeviceInfo> wine = WineDevices(WalkHidInterfaces([&seen](uint16_t vendor, uint16_t product) {
        seen.emplace_back(vendor, product);
        return false;
    }));
    ASSERT_EQ(wine.size(), 2u);
    for (const HidDeviceInfo& info : wine) {
        EXPECT_FALSE(info.capabilitiesValid);
        EXPECT_EQ(info.inputReportLength, 0u);
        EXPECT_TRUE(info.serialNumber.empty());
        // The decision was asked with the attributes the walk read.
        EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(info.vendorId, info.productId)), seen.end());
    }
}

TEST_F(WineHidDevices, TheToolFindsNoBoxAmongThem) {
    for (const HidDeviceInfo& info : PlatformHidBackend().Enumerate()) {
        EXPECT_FALSE(info.vendorId == kMakerVendorId && info.productId == kTargetProductId) << info.path.c_str();
        if (info.vendorId == test::kWineVendorId) {
            EXPECT_FALSE(info.capabilitiesValid);
        }
    }
    EXPECT_EQ(WineDevices(PlatformHidBackend().Enumerate()).size(), 2u);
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
