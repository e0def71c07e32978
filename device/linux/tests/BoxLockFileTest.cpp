// A box's lock file on Linux, taken when a device opens a box of the
// platform's HID bus: one per physical box (twins on two ports have one
// each), an unusable one never refuses the box, one held by another instance
// does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "device/tests/SimDeviceFixture.h"
#include "platform/linux/DeviceLock.h"
#include "platform/tests/TemporaryFolder.h"

namespace device_test {
namespace {

constexpr const wchar_t* kTwinPath = L"sim:1209:0001:TWIN0001";

sim::BoxConfig Twin() {
    sim::BoxConfig config;
    config.path = kTwinPath;
    config.serialNumber = L"TWIN0001";
    return config;
}

// The simulated bus under the platform's name, so that its boxes are locked
// through lock files as real boxes are.
class AsPlatformBus final : public platform::HidBackend {
public:
    explicit AsPlatformBus(sim::SimBus& inner) : m_inner(inner) {}
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return m_inner.Enumerate(vendorId, productId);
    }
    platform::HidOpenResult OpenInterface(const std::wstring& path, platform::HidAccess access,
                                          const platform::HidOpenOptions& options) override {
        platform::HidOpenOptions inner = options;
        if (inner.expected.bus == L"hid") inner.expected.bus = L"sim";
        platform::HidOpenResult result = m_inner.OpenInterface(path, access, inner);
        if (result.handle) result.box.bus = L"hid";
        return result;
    }

private:
    sim::SimBus& m_inner;
};

class LockFileTest : public SimDeviceTest {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_oldRuntimeDir = old;
        ASSERT_FALSE(m_dir.empty());
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        platform::SetHidBackend(&m_platformBus);
    }
    void TearDown() override {
        device.reset();
        platform::SetHidBackend(&*bus);
        if (m_oldRuntimeDir) {
            setenv("XDG_RUNTIME_DIR", m_oldRuntimeDir->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    std::string LockFileOf(const std::wstring& port) const {
        platform::HidBoxIdentity identity;
        identity.bus = L"hid";
        identity.busType = 3;
        identity.vendorId = kMakerVendorId;
        identity.productId = kTargetProductId;
        identity.port = port;
        return m_dir + "/" + platform::DeviceLockBaseName(identity.Key());
    }

    testing_support::TemporaryFolder m_folder{"zemk-devlock"};
    std::string m_dir = m_folder.Path().string();
    std::optional<std::string> m_oldRuntimeDir;
    AsPlatformBus m_platformBus{*bus};
};

TEST_F(LockFileTest, TwinsHaveALockEach) {
    OpenBox(Twin());
    struct stat info {};
    EXPECT_EQ(stat(LockFileOf(L"1").c_str(), &info), 0) << "the box on port 1 has its lock file";
    // The first box goes for good; its device still holds its lock. The twin
    // on port 2 has the same path and a lock of its own.
    sim::SimBox& twin = bus->AddBox(Twin(), L"2");
    box->Unplug();
    const auto twinDevice = MakeDevice(Twin());
    ASSERT_EQ(twinDevice->Open(), S_OK) << platform::ToUtf8(Messages(*twinDevice).back());
    EXPECT_EQ(stat(LockFileOf(L"2").c_str(), &info), 0);
    uint32_t version = 0;
    EXPECT_TRUE(twinDevice->ReadVersion(version));
    EXPECT_FALSE(twin.ReceivedReports().empty());
    twinDevice->Close();
}

TEST_F(LockFileTest, AnUnusableLockFileNeverRefusesTheBoxAndLeavesANote) {
    AddBox();
    ASSERT_EQ(mkdir(LockFileOf(L"1").c_str(), 0700), 0);  // a folder where the file belongs
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
    const auto notes = device->TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(platform::FromUtf8(LockFileOf(L"1"))), std::wstring::npos) << platform::ToUtf8(notes[0]);
    EXPECT_TRUE(device->TakeNotes().empty()) << "each note is handed out once";
    for (const std::wstring& line : Log()) EXPECT_EQ(line.find(L"lock"), std::wstring::npos) << platform::ToUtf8(line);
}

TEST_F(LockFileTest, ABoxHeldByAnotherInstanceIsRefusedWithItsReason) {
    OpenBox();
    // The holder has closed its node (its box is restarting); its lock file
    // still keeps the box.
    device->CloseHandles();
    const auto second = MakeDevice(sim::BoxConfig{});
    EXPECT_EQ(second->Open(), E_FAIL);
    EXPECT_EQ(Messages(*second).back(), L"Reason: another instance is updating this box");
    EXPECT_FALSE(second->IsOpen());
}

}  // namespace
}  // namespace device_test
