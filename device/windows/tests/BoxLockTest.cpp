// A box's lock on Windows, taken when a device opens a box of the platform's
// HID bus: a named mutex. Windows opens a box's device path shared with every
// other opener, so this lock alone keeps a second instance off the box, also
// while the box restarts; a lock name that someone else took first refuses
// the box.
#include "device/tests/SecondInstanceProbe.h"
#include "device/tests/SimDeviceFixture.h"
#include "platform/windows/DeviceLock.h"
#include "platform/windows/WindowsApi.h"

namespace device_test {
namespace {

// The simulated bus as Windows' HID bus: under the platform's name, so that
// its boxes are locked as real boxes are, and with every open shared (the
// exclusive open of the write handle asks nothing more of the node here).
class AsWindowsBus final : public platform::HidBackend {
public:
    explicit AsWindowsBus(sim::SimBus& inner) : m_inner(inner) {}
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return m_inner.Enumerate(vendorId, productId);
    }
    platform::HidOpenResult OpenInterface(const std::wstring& path, platform::HidAccess access,
                                          const platform::HidOpenOptions& options) override {
        platform::HidOpenOptions inner = options;
        inner.exclusive = false;
        if (inner.expected.bus == L"hid") inner.expected.bus = L"sim";
        platform::HidOpenResult result = m_inner.OpenInterface(path, access, inner);
        if (result.handle) result.box.bus = L"hid";
        return result;
    }

private:
    sim::SimBus& m_inner;
};

class BoxLockTest : public SimDeviceTest {
protected:
    void SetUp() override { platform::SetHidBackend(&m_platformBus); }
    void TearDown() override {
        device.reset();
        platform::SetHidBackend(&*bus);
    }
    // A box on a port of this process's own, so that test programs that run
    // at the same time never meet at a lock.
    void AddOwnBox(const sim::BoxConfig& config = sim::BoxConfig{}) {
        box = &bus->AddBox(config, m_port);
        device = MakeDevice(config);
    }
    std::wstring LockName() const {
        platform::HidBoxIdentity identity;
        identity.bus = L"hid";
        identity.vendorId = kMakerVendorId;
        identity.productId = kTargetProductId;
        identity.port = m_port;
        return platform::DeviceLockObjectName(identity.Key());
    }

    const std::wstring m_port = L"lock-test-" + std::to_wstring(GetCurrentProcessId());
    AsWindowsBus m_platformBus{*bus};
};

TEST_F(BoxLockTest, ASecondDeviceIsRefusedThroughoutARestartThoughTheNodeIsShared) {
    AddOwnBox();
    ASSERT_EQ(device->Open(), S_OK);
    SecondInstanceProbe probe(MakeDevice(sim::BoxConfig{}));
    device->SetWaitObserver(&probe);
    ASSERT_TRUE(device->ResetMcu());
    device->CloseHandles();
    ASSERT_TRUE(device->WaitRestart(15000, false));  // the box is back after 3000 ms
    device->SetWaitObserver(nullptr);
    ASSERT_GE(probe.attempts.size(), 10u);
    for (const SecondInstanceProbe::Attempt& attempt : probe.attempts) {
        EXPECT_EQ(attempt.result, E_FAIL) << attempt.during.elapsedMs;
    }
    EXPECT_GE(probe.RefusedAsHeldDuringThePause(), 10u);
    // With the node shared, only the lock refused the second device after the
    // box was back, also while the first held its handles again.
    EXPECT_EQ(probe.attempts.back().failure, platform::HidOpenError::AnotherInstance);
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
}

TEST_F(BoxLockTest, ALockNameSomeoneElseTookRefusesTheBoxAndNamesTheObject) {
    AddOwnBox();
    const std::wstring name = LockName();
    const HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    EXPECT_EQ(device->Open(), E_FAIL);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->HasReaderThread());
    const std::wstring reason = L"The box's lock " + name + L" is another kind of object, not a mutex of this tool";
    const auto log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], L"Failed to open " + device->GetDevicePath());
    EXPECT_EQ(log[3], L"Reason: " + reason);
    EXPECT_EQ(device->GetOpenFailure(), platform::HidOpenError::Other);
    EXPECT_EQ(device->GetOpenFailureDetail(), reason);
    EXPECT_TRUE(device->TakeNotes().empty()) << "the box is refused, not driven without its lock";
    EXPECT_TRUE(box->ReceivedReports().empty());

    CloseHandle(squatter);
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
}

}  // namespace
}  // namespace device_test
