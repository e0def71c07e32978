// Opening interfaces on Windows: what each Windows error of an open means,
// and the identity check of every open against wine's virtual devices.
#include "platform/windows/SetupApiHidBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/HidOpenErrors.h"
#include "platform/windows/WindowsApi.h"
#include "platform/windows/tests/WineHost.h"

namespace platform::windows {
namespace {

struct ErrorRow {
    const char* name;
    unsigned long error;
    HidOpenError kind;
    std::wstring reason;  // for the path "P"
};

class OpenErrorTable : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(OpenErrorTable, MapsToItsClassInFixedWords) {
    const ErrorRow& row = GetParam();
    EXPECT_EQ(OpenErrorOf(row.error), row.kind);
    EXPECT_EQ(OpenFailureReason(L"P", row.error), row.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpenErrorTable,
    ::testing::Values(
        ErrorRow{"FileNotFound", ERROR_FILE_NOT_FOUND, HidOpenError::Absent, L"P: not present (error 2)"},
        ErrorRow{"PathNotFound", ERROR_PATH_NOT_FOUND, HidOpenError::Absent, L"P: not present (error 3)"},
        ErrorRow{"DevNotExist", ERROR_DEV_NOT_EXIST, HidOpenError::Absent, L"P: the device is gone (error 55)"},
        ErrorRow{"NoSuchDevice", 433, HidOpenError::Absent, L"P: the device is gone (error 433)"},
        ErrorRow{"NotConnected", ERROR_DEVICE_NOT_CONNECTED, HidOpenError::Absent,
                 L"P: the device is not connected (error 1167)"},
        ErrorRow{"Removed", ERROR_DEVICE_REMOVED, HidOpenError::Absent, L"P: the device was removed (error 1617)"},
        ErrorRow{"AccessDenied", ERROR_ACCESS_DENIED, HidOpenError::PermissionDenied, L"P: access denied (error 5)"},
        ErrorRow{"SharingViolation", ERROR_SHARING_VIOLATION, HidOpenError::PermissionDenied,
                 L"P: another program holds it without sharing (error 32)"},
        ErrorRow{"PrivilegeNotHeld", ERROR_PRIVILEGE_NOT_HELD, HidOpenError::PermissionDenied,
                 L"P: access denied (error 1314)"},
        ErrorRow{"GenFailure", ERROR_GEN_FAILURE, HidOpenError::Other, L"P: the system refused it (error 31)"},
        ErrorRow{"InvalidName", ERROR_INVALID_NAME, HidOpenError::Other, L"P: the system refused it (error 123)"}),
    [](const ::testing::TestParamInfo<ErrorRow>& row) { return std::string(row.param.name); });

TEST(SetupApiHidBackend, AMissingPathIsAbsent) {
    SetupApiHidBackend backend;
    const std::wstring path = L"\\\\?\\hid#vid_1209&pid_ffff#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const HidOpenResult result = backend.OpenInterface(path, HidAccess::Write, HidOpenOptions{});
    EXPECT_FALSE(result.handle);
    EXPECT_EQ(result.error, HidOpenError::Absent);
    EXPECT_EQ(result.reason, path + L": not present (error 2)");
}

class WineDeviceOpen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::RunningUnderWine()) GTEST_SKIP() << "wine's virtual HID devices exist only under wine";
        const std::vector<HidDeviceInfo> mice = m_backend.Enumerate(test::kWineVendorId, test::kWineMouseProductId);
        ASSERT_FALSE(mice.empty()) << "wine's virtual mouse";
        m_path = mice[0].path;
        m_productId = mice[0].productId;
    }

    SetupApiHidBackend m_backend;
    std::wstring m_path;
    uint16_t m_productId = 0;
};

TEST_F(WineDeviceOpen, BothHandlesOpenAndNameTheDeviceBehindThem) {
    const HidOpenResult write = m_backend.OpenInterface(m_path, HidAccess::Write, HidOpenOptions{});
    ASSERT_TRUE(write.handle) << std::string(write.reason.begin(), write.reason.end());
    EXPECT_EQ(write.box.bus, L"hid");
    EXPECT_EQ(write.box.vendorId, test::kWineVendorId);
    EXPECT_EQ(write.box.productId, m_productId);
    HidOpenOptions options;
    options.expected = write.box;
    const HidOpenResult read = m_backend.OpenInterface(m_path, HidAccess::Read, options);
    ASSERT_TRUE(read.handle) << std::string(read.reason.begin(), read.reason.end());
    EXPECT_TRUE(read.box.SameBox(write.box));
    write.handle->Close();
    read.handle->Close();
}

struct OtherBoxRow {
    const char* name;
    void (*change)(HidBoxIdentity&);
};

class WineDeviceOtherBox : public WineDeviceOpen, public ::testing::WithParamInterface<OtherBoxRow> {};

TEST_P(WineDeviceOtherBox, IsRefusedAsNotThisBox) {
    const HidOpenResult first = m_backend.OpenInterface(m_path, HidAccess::Write, HidOpenOptions{});
    ASSERT_TRUE(first.handle);
    first.handle->Close();
    HidOpenOptions options;
    options.expected = first.box;
    GetParam().change(options.expected);
    const HidOpenResult again = m_backend.OpenInterface(m_path, HidAccess::Write, options);
    EXPECT_FALSE(again.handle);
    EXPECT_EQ(again.error, HidOpenError::NotThisBox);
    EXPECT_NE(again.reason.find(L"not this box"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Changes, WineDeviceOtherBox,
                         ::testing::Values(OtherBoxRow{"Vendor", [](HidBoxIdentity& box) { box.vendorId ^= 1; }},
                                           OtherBoxRow{"Product", [](HidBoxIdentity& box) { box.productId ^= 1; }},
                                           OtherBoxRow{"Port", [](HidBoxIdentity& box) { box.port += L"#USB(9)"; }},
                                           // wine's tree names no port: the serial number tells boxes apart.
                                           OtherBoxRow{"SerialWhereNoPort",
                                                       [](HidBoxIdentity& box) {
                                                           if (box.port.empty())
                                                               box.serialNumber += L"X";
                                                           else
                                                               box.port += L"#USB(8)";
                                                       }}),
                         [](const ::testing::TestParamInfo<OtherBoxRow>& row) { return std::string(row.param.name); });

// A port that the Plug and Play tree told at the first open and no longer
// tells (wine's tree never does): the serial number stands in for it only
// when the device's open said no other device of the model has it.
TEST_F(WineDeviceOpen, APortNoLongerToldIsReplacedByAUniqueSerialNumberOnlyWhenAllowed) {
    const HidOpenResult first = m_backend.OpenInterface(m_path, HidAccess::Write, HidOpenOptions{});
    ASSERT_TRUE(first.handle);
    first.handle->Close();
    if (!first.box.port.empty() || first.box.serialNumber.empty()) {
        GTEST_SKIP() << "this device has a port, or no serial number";
    }
    EXPECT_TRUE(first.serialUnique) << "wine's two devices are of two models";
    HidOpenOptions options;
    options.expected = first.box;
    options.expected.port = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
    const HidOpenResult refused = m_backend.OpenInterface(m_path, HidAccess::Write, options);
    EXPECT_FALSE(refused.handle);
    EXPECT_EQ(refused.error, HidOpenError::NotThisBox);
    options.serialTellsBox = true;
    const HidOpenResult taken = m_backend.OpenInterface(m_path, HidAccess::Write, options);
    ASSERT_TRUE(taken.handle) << std::string(taken.reason.begin(), taken.reason.end());
    EXPECT_TRUE(taken.box.port.empty());
    taken.handle->Close();
}

}  // namespace
}  // namespace platform::windows
