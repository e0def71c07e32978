// CDeviceList over the simulated bus: which interfaces become devices, in
// which order, with what, and who owns them across enumerations.
#include "device/DeviceList.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceIds.h"
#include "device/tests/SimDeviceFixture.h"
#include "platform/Hid.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace device_test {
namespace {

// Stands between the list and the bus and records every Open, so a test can
// tell that discovery opened nothing, and the IDs each listing asked for.
class OpenRecordingBackend final : public platform::HidBackend {
public:
    // Holds a reference only, so the wrapped backend must outlive this object; in the fixture the
    // bus is declared just before it.
    explicit OpenRecordingBackend(platform::HidBackend& inner) : m_inner(inner) {}
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override {
        // Each requested ID pair is recorded in call order before the call is forwarded, so tests
        // can compare the whole sequence.
        asked.emplace_back(vendorId, productId);
        return m_inner.Enumerate(vendorId, productId);
    }
    platform::HidOpenResult OpenInterface(const std::wstring& path, platform::HidAccess access,
                                          const platform::HidOpenOptions& options) override {
        // Counted before forwarding, so a failed open counts as well.
        ++opens;
        return m_inner.OpenInterface(path, access, options);
    }
    // Public so that tests read the counters directly.
    int opens = 0;
    std::vector<std::pair<uint16_t, uint16_t>> asked;

private:
    platform::HidBackend& m_inner;
};

// Builds a bus entry that is not a simulated box. Capabilities are 128 bytes each way, or zero
// lengths with capabilitiesValid false, which the list skips as unreadable, as the tests below
// show.
platform::HidDeviceInfo Interface(const std::wstring& path, uint16_t vendorId, uint16_t productId,
                                  const std::wstring& serial = L"X1", bool capabilitiesValid = true) {
    platform::HidDeviceInfo info;
    info.path = path;
    info.vendorId = vendorId;
    info.productId = productId;
    info.capabilitiesValid = capabilitiesValid;
    info.inputReportLength = capabilitiesValid ? 128 : 0;
    info.outputReportLength = capabilitiesValid ? 128 : 0;
    info.serialNumber = serial;
    return info;
}

// Only the path and serial number differ from a default simulated box.
sim::BoxConfig BoxAt(const std::wstring& path, const std::wstring& serial) {
    sim::BoxConfig config;
    config.path = path;
    config.serialNumber = serial;
    return config;
}

class DeviceListTest : public ::testing::Test {
protected:
    // The recording backend is installed process-wide for the test's lifetime and cleared
    // afterwards, so every CDeviceList enumeration and every device open goes through it.
    DeviceListTest() { platform::SetHidBackend(&recording); }
    ~DeviceListTest() override { platform::SetHidBackend(nullptr); }

    // Paths in index order, so a single comparison checks both which devices were kept and their
    // order.
    static std::vector<std::wstring> Paths(const CDeviceList& devices) {
        std::vector<std::wstring> paths;
        for (uint32_t i = 0; i < devices.GetCount(); ++i) paths.push_back(devices.GetAt(i)->GetDevicePath());
        return paths;
    }

    platform::ScopedVirtualClock clock;  // first: outlives the bus and every device
    // Members are built in declaration order and destroyed in reverse. The recording backend wraps
    // the bus, and the list is destroyed before both, so its devices go before the backend they
    // were found through.
    sim::SimBus bus;
    OpenRecordingBackend recording{bus};
    // The list's own product ID and log name. The vendor ID it asks for is the maker's, as
    // HandsItsVendorAndProductIdToTheBus checks.
    CDeviceList list{kTargetProductId, L"ZEMKRUpdate"};
};

TEST_F(DeviceListTest, EmptyUntilEnumeratedAndEmptyWithoutBoxes) {
    EXPECT_EQ(list.GetCount(), 0u);
    // A foreign vendor's interface with the target product ID must not become a device.
    bus.AddForeignInterface(Interface(L"hid:04d8:0001:OTHER", 0x04D8, kTargetProductId));
    list.Enumerate();
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(DeviceListTest, KeepsOnlyReadableBoxesOfItsModelInBusOrder) {
    // Of the interfaces below, only the maker's target-product interfaces with valid capabilities
    // survive. The two boxes keep the order in which they were added to the bus, despite the
    // foreign entries between them.
    bus.AddForeignInterface(Interface(L"sibling", kMakerVendorId, kSiblingProductIdC));
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    bus.AddForeignInterface(
        Interface(L"other-vendor", static_cast<uint16_t>(kMakerVendorId ^ 0x0100), kTargetProductId));
    bus.AddForeignInterface(Interface(L"unreadable", kMakerVendorId, kTargetProductId, L"SN0003", false));
    bus.AddForeignInterface(
        Interface(L"other-product", kMakerVendorId, static_cast<uint16_t>(kTargetProductId + 0x10)));
    bus.AddBox(BoxAt(L"second", L"SN0002"));

    list.Enumerate();
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"first", L"second"}));
}

TEST_F(DeviceListTest, EachDeviceCarriesWhatTheBusListed) {
    platform::HidDeviceInfo info = Interface(L"hid:box", kMakerVendorId, kTargetProductId, L"SN0042");
    // The lengths differ from the 128 default and from each other, so a defaulted or swapped
    // length would show.
    info.inputReportLength = 65;
    info.outputReportLength = 33;
    bus.AddForeignInterface(info);
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), 1u);
    const auto device = list.GetAt(0);
    EXPECT_EQ(device->GetLogName(), L"ZEMKRUpdate");
    EXPECT_EQ(device->GetDevicePath(), L"hid:box");
    EXPECT_EQ(device->GetVendorId(), kMakerVendorId);
    EXPECT_EQ(device->GetProductId(), kTargetProductId);
    EXPECT_EQ(device->GetInputReportLength(), 65);
    EXPECT_EQ(device->GetOutputReportLength(), 33);
    EXPECT_EQ(device->GetSerialNumber(), L"SN0042");
    // The product name comes from the product ID, since the bus entry carries no name.
    EXPECT_EQ(device->GetProductName(), L"ZEMK R4 B");
    EXPECT_EQ(Messages(*device), std::vector<std::wstring>{L"<< ZEMK R4 B, SN0042, hid:box >>"});
}

// The bus lists only the interfaces of the IDs it is given (platform/Hid.h):
// the list hands it the maker's vendor ID and its own product ID.
TEST_F(DeviceListTest, HandsItsVendorAndProductIdToTheBus) {
    // Both lists enumerate the same empty bus, so only the requested IDs are compared, in call
    // order.
    CDeviceList siblings(kSiblingProductIdC, L"Other");
    list.Enumerate();
    siblings.Enumerate();
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {{kMakerVendorId, kTargetProductId},
                                                                 {kMakerVendorId, kSiblingProductIdC}};
    EXPECT_EQ(recording.asked, expected);
}

TEST_F(DeviceListTest, ProductIdOfTheListDecidesTheModel) {
    bus.AddBox(BoxAt(L"target", L"SN0001"));
    bus.AddForeignInterface(Interface(L"sibling", kMakerVendorId, kSiblingProductIdC, L"SIB1"));
    CDeviceList siblings(kSiblingProductIdC, L"Other");
    siblings.Enumerate();
    ASSERT_EQ(siblings.GetCount(), 1u);
    EXPECT_EQ(siblings.GetAt(0)->GetDevicePath(), L"sibling");
    EXPECT_EQ(siblings.GetAt(0)->GetLogName(), L"Other");
    EXPECT_EQ(siblings.GetAt(0)->GetProductName(), L"");  // only the target model has a name
}

TEST_F(DeviceListTest, OneDevicePerReadableInterfaceOfABox) {
    // Interfaces that share one serial number each become a device; only the one with invalid
    // capabilities is dropped.
    bus.AddForeignInterface(Interface(L"box/input0", kMakerVendorId, kTargetProductId, L"SN0008"));
    bus.AddForeignInterface(Interface(L"box/input1", kMakerVendorId, kTargetProductId, L"SN0008"));
    bus.AddForeignInterface(Interface(L"box/input2", kMakerVendorId, kTargetProductId, L"SN0008", false));
    list.Enumerate();
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"box/input0", L"box/input1"}));
}

TEST_F(DeviceListTest, SerialNumberIsAtMostTwentyCharactersAndStopsAtAZero) {
    struct Case {
        std::wstring listed;
        std::wstring kept;
    };
    // The cases are: empty, exactly 20 characters, 25 characters cut to the first 20, and an
    // embedded zero at index 2 that ends the serial after "AB".
    const std::vector<Case> cases = {
        {L"", L""},
        {L"ABCDEFGHIJKLMNOPQRST", L"ABCDEFGHIJKLMNOPQRST"},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXY", L"ABCDEFGHIJKLMNOPQRST"},
        {std::wstring(L"AB\0CD", 5), L"AB"},
    };
    // One interface per case, added in case order, so device i holds case i.
    for (size_t i = 0; i < cases.size(); ++i) {
        bus.AddForeignInterface(
            Interface(L"box" + std::to_wstring(i), kMakerVendorId, kTargetProductId, cases[i].listed));
    }
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(list.GetAt(static_cast<uint32_t>(i))->GetSerialNumber(), cases[i].kept) << i;
    }
    // A box without a serial number still says so in its first log line.
    EXPECT_EQ(Messages(*list.GetAt(0)), std::vector<std::wstring>{L"<< ZEMK R4 B, , box0 >>"});
}

TEST_F(DeviceListTest, IndexNotBelowTheCountRaisesAndChangesNothing) {
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    list.Enumerate();
    const auto held = list.GetAt(0);
    // One past the last index, further past it, and the largest uint32_t; with a count of one,
    // none of them is valid.
    for (uint32_t index : {1u, 2u, 0xFFFFFFFFu}) {
        try {
            (void)list.GetAt(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const std::out_of_range& error) {
            // The exact message text is checked, not only the exception type.
            EXPECT_STREQ(error.what(), "invalid deque<T> subscript");
        }
    }
    EXPECT_EQ(list.GetCount(), 1u);
    // The same shared_ptr comes back, so the failed lookups neither rebuilt nor reordered the
    // list.
    EXPECT_EQ(list.GetAt(0), held);
}

TEST_F(DeviceListTest, EveryEnumerationMakesNewDevicesAndReleasesTheOld) {
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    bus.AddBox(BoxAt(L"second", L"SN0002"));
    list.Enumerate();
    // held keeps the old device 0 alive past the next Enumerate; its extra log line tells it apart
    // from the replacement.
    const std::shared_ptr<CDevice> held = list.GetAt(0);
    held->LogMessage(L"kept by the caller");
    // Only a weak_ptr, so nothing but the list owns device 1.
    const std::weak_ptr<CDevice> released = list.GetAt(1);

    list.Enumerate();
    EXPECT_TRUE(released.expired()) << "the list let go of its devices";
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_NE(list.GetAt(0), held) << "the box is in the list as a new device";
    EXPECT_EQ(list.GetAt(0)->GetDevicePath(), L"first");
    EXPECT_EQ(Messages(*list.GetAt(0)).size(), 1u) << "with a new log";
    // The caller's device lives on, with its log.
    EXPECT_EQ(Messages(*held).back(), L"kept by the caller");
    // After re-enumeration the caller's pointer is the old device's only owner.
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(DeviceListTest, DestroyingTheListReleasesItsDevices) {
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    std::weak_ptr<CDevice> device;
    {
        CDeviceList scoped(kTargetProductId, L"ZEMKRUpdate");
        scoped.Enumerate();
        device = scoped.GetAt(0);
        EXPECT_FALSE(device.expired());
    }
    EXPECT_TRUE(device.expired());
}

TEST_F(DeviceListTest, DiscoveryOpensNothing) {
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    bus.AddForeignInterface(Interface(L"sibling", kMakerVendorId, kSiblingProductIdC));
    list.Enumerate();
    // Two enumerations, one of them over a sibling-product interface, still record zero opens:
    // finding devices never opens one.
    list.Enumerate();
    EXPECT_EQ(recording.opens, 0);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_FALSE(list.GetAt(0)->IsOpen());
    EXPECT_FALSE(list.GetAt(0)->HasReaderThread());
}

TEST_F(DeviceListTest, BoxThatCannotBeOpenedIsStillFound) {
    // Another program holding the box, or a node the user may not open,
    // does not keep it out of the list; only Open fails.
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    // The open failure affects only OpenInterface; enumeration still lists the box.
    bus.SetOpenFailure(L"first", L"Permission denied");
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetAt(0)->Open(), E_FAIL);
}

TEST_F(DeviceListTest, FoundDeviceOpensAndTalksToItsBox) {
    bus.AddBox(BoxAt(L"first", L"SN0001"));
    list.Enumerate();
    const auto device = list.GetAt(0);
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
    // Getting the default configuration's version back shows the found device is talking to the
    // simulated box at its path.
    EXPECT_EQ(version, sim::BoxConfig{}.mainVersion);
    device->Close();
}

}  // namespace
}  // namespace device_test
