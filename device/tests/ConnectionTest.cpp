// CDevice's connection: construction, Open, Close, re-open, and what each
// failure leaves in the device log.
#include <system_error>
#include <thread>
#include <utility>

#include "device/tests/SecondInstanceProbe.h"
#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

class ConnectionTest : public SimDeviceTest {
protected:
    std::wstring Path() const { return device->GetDevicePath(); }
};

TEST_F(ConnectionTest, ProductNameNeedsTheMakersVendorAndTheTargetProduct) {
    struct Case {
        uint16_t vendorId;
        uint16_t productId;
        const wchar_t* firstLine;
    };
    const Case cases[] = {
        {kMakerVendorId, kTargetProductId, L"<< ZEMK R4 B, SN01, p >>"},
        {kMakerVendorId, kSiblingProductIdC, L"<< , SN01, p >>"},
        {static_cast<uint16_t>(kMakerVendorId + 1), kTargetProductId, L"<< , SN01, p >>"},
    };
    for (const Case& c : cases) {
        CDevice made(L"ZEMKRUpdate", HidInterfaceDetail{L"p"}, HidAttributes{c.vendorId, c.productId},
                     HidCapabilities{128, 128}, L"SN01");
        EXPECT_EQ(Messages(made), std::vector<std::wstring>{c.firstLine});
        EXPECT_FALSE(made.IsOpen());
        EXPECT_FALSE(made.HasReaderThread());
        EXPECT_EQ(made.GetSeqNo(), 0);
    }
}

TEST_F(ConnectionTest, OpenAndCloseLogTheirLinesAndStartAndEndTheReader) {
    AddBox();
    ASSERT_EQ(device->Open(), S_OK);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(device->HasReaderThread());
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
    EXPECT_EQ(device->Close(), S_OK);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->HasReaderThread());
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], L"Open " + Path());
    EXPECT_EQ(log[2], L"Close " + Path());
}

TEST_F(ConnectionTest, AClosedDeviceOpensAgainAndWorks) {
    OpenBox();
    device->Close();
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
    device->Close();
    EXPECT_EQ(CountOf(Log(), L"Open " + Path()), 2u);
    EXPECT_EQ(CountOf(Log(), L"Close " + Path()), 2u);
}

TEST_F(ConnectionTest, OpenOnAnOpenDeviceFailsSilently) {
    OpenBox();
    const size_t lines = Log().size();
    EXPECT_EQ(device->Open(), E_FAIL);
    EXPECT_EQ(Log().size(), lines);
    EXPECT_TRUE(device->IsOpen());
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));  // still the same working connection
}

TEST_F(ConnectionTest, CloseOfANeverOpenedDeviceLogsEachTime) {
    AddBox();
    EXPECT_EQ(device->Close(), S_OK);
    EXPECT_EQ(device->Close(), S_OK);
    EXPECT_EQ(CountOf(Log(), L"Close " + Path()), 2u);
    EXPECT_EQ(Now(), 0u);  // no reader to wait for
}

TEST_F(ConnectionTest, AFailedOpenLogsThePathAndItsReason) {
    AddBox();
    bus->SetOpenFailure(Path(), L"Permission denied", platform::HidOpenError::PermissionDenied);
    EXPECT_EQ(device->Open(), E_FAIL);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->HasReaderThread());
    const auto log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], L"Open " + Path());
    EXPECT_EQ(log[2], L"Failed to open " + Path());
    EXPECT_EQ(log[3], L"Reason: permission denied");
    EXPECT_EQ(device->GetOpenFailureDetail(), L"Permission denied");
}

TEST_F(ConnectionTest, ASecondDeviceOnTheSameBoxIsRefusedUntilTheFirstCloses) {
    OpenBox();
    const std::shared_ptr<CDevice> second = MakeDevice(sim::BoxConfig{});
    EXPECT_EQ(second->Open(), E_FAIL);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_FALSE(second->HasReaderThread());
    const auto log = Messages(*second);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], L"Failed to open " + Path());
    EXPECT_EQ(log[3], L"Reason: another instance is updating this box");

    device->Close();
    ASSERT_EQ(second->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_TRUE(second->ReadVersion(version));
    second->Close();
}

// The lock taken at Open is held to Close: while the box restarts the
// device holds no handle on it, and a second device is refused all the same,
// at every moment of the wait.
TEST_F(ConnectionTest, ASecondDeviceIsRefusedThroughoutARestart) {
    struct Case {
        uint32_t pauseMs;  // the box is back 3000 ms after RESET
        bool refusedWhileNoHandleIsHeld;
    };
    const Case cases[] = {
        {15000, true},  // the box is back long before the pause ends
        {1000, false},  // the box comes back while the return is polled
    };
    int boxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pauseMs);
        sim::BoxConfig config;
        config.serialNumber = L"SIM" + std::to_wstring(++boxes);
        config.path = L"sim:1209:0001:" + config.serialNumber;
        OpenBox(config);
        SecondInstanceProbe probe(MakeDevice(config));
        device->SetWaitObserver(&probe);
        ASSERT_TRUE(device->ResetMcu());
        device->CloseHandles();
        ASSERT_TRUE(device->WaitRestart(c.pauseMs, false));
        device->SetWaitObserver(nullptr);

        ASSERT_GE(probe.attempts.size(), 4u);
        for (const SecondInstanceProbe::Attempt& attempt : probe.attempts) {
            EXPECT_EQ(attempt.result, E_FAIL) << attempt.during.elapsedMs;
            EXPECT_TRUE(attempt.failure == platform::HidOpenError::AnotherInstance ||
                        attempt.failure == platform::HidOpenError::Absent)
                << attempt.during.elapsedMs;
        }
        if (c.refusedWhileNoHandleIsHeld) {
            EXPECT_GE(probe.RefusedAsHeldDuringThePause(), 10u);
        }
        uint32_t version = 0;
        EXPECT_TRUE(device->ReadVersion(version));  // the first device drives the box on
        device.reset();
    }
}

TEST_F(ConnectionTest, ABoxThatIsGoneCannotBeOpened) {
    AddBox();
    box->Unplug();
    EXPECT_EQ(device->Open(), E_FAIL);
    EXPECT_FALSE(device->IsOpen());
    const auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], L"Failed to open " + Path());
}

TEST_F(ConnectionTest, ReportLengthsOutsideTheBuffersAreRefused) {
    struct Case {
        uint16_t input;
        uint16_t output;
        bool opens;
    };
    // Answers are read up to byte 14 (IICR's value), requests written up to
    // byte 59 (an FLW2 data packet).
    const Case cases[] = {
        {129, 128, false}, {128, 129, false}, {2, 128, false},  {0, 0, false},  {1024, 1024, false}, {3, 128, false},
        {14, 128, false},  {128, 24, false},  {128, 59, false}, {15, 60, true}, {128, 128, true},
    };
    AddBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + "/" + std::to_string(c.output));
        const auto made = MakeDevice(box->Config(), c.input, c.output);
        EXPECT_EQ(made->Open() == S_OK, c.opens);
        EXPECT_EQ(made->IsOpen(), c.opens);
        EXPECT_EQ(made->HasReaderThread(), c.opens);
        const auto log = Messages(*made);
        if (!c.opens) {
            ASSERT_EQ(log.size(), 3u);
            EXPECT_EQ(log[1], L"Open " + made->GetDevicePath());
            EXPECT_NE(log[2].find(std::to_wstring(c.input)), std::wstring::npos) << log[2];
            EXPECT_NE(log[2].find(std::to_wstring(c.output)), std::wstring::npos) << log[2];
        }
        made->Close();
    }
}

TEST_F(ConnectionTest, AReaderThreadThatCannotStartLeavesTheDeviceClosed) {
    AddBox();
    // The first start fails as std::thread does when the system has no
    // resources for one more thread; the following ones start normally.
    device = MakeDevice(box->Config(), [refuse = true](std::function<void()> routine) mutable {
        if (std::exchange(refuse, false)) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(routine));
    });
    EXPECT_EQ(device->Open(), E_FAIL);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->HasReaderThread());
    EXPECT_EQ(LastMessage(), L"Open " + Path());  // nothing further is logged
    // Nothing of the failed start lingers: the device opens and answers, and
    // time still passes on the clock.
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_TRUE(device->ReadVersion(version));
    box->AddFault(sim::Fault{.code = kCodeVER, .kind = sim::FaultKind::NoAnswer});
    EXPECT_FALSE(device->ReadVersion(version));
    EXPECT_EQ(Now(), kCommandTimeoutMs);
}

TEST_F(ConnectionTest, CloseHandlesKeepsTheReaderWaitingForTheNextOpen) {
    OpenBox();
    device->CloseHandles();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(device->HasReaderThread());
    uint32_t version = 0;
    EXPECT_FALSE(device->ReadVersion(version));
    EXPECT_EQ(LastMessage(), L"Error: VER(writeReport)");
    ASSERT_TRUE(device->OpenHandles());
    EXPECT_FALSE(device->OpenHandles());        // already open: refused, nothing changed
    EXPECT_TRUE(device->ReadVersion(version));  // the same reader reads the new handle
}

TEST_F(ConnectionTest, DestroyingAnOpenDeviceEndsItsReader) {
    OpenBox();
    std::weak_ptr<CDevice> watch = device;
    device.reset();
    EXPECT_TRUE(watch.expired());
    const uint64_t start = Now();
    platform::Sleep(100);  // the reader no longer holds the clock back
    EXPECT_EQ(Now() - start, 100u);
}

// A HID backend whose reads ignore Close, as a broken driver might: the
// reader stays in its read until the test lets it go.
class StuckBackend final : public platform::HidBackend {
public:
    class Handle final : public platform::HidHandle {
    public:
        explicit Handle(StuckBackend& backend) : m_backend(backend) {}
        void Close() override {}

    protected:
        bool DoRead(uint8_t*, size_t, size_t&) override {
            platform::Clock& clock = platform::CurrentClock();
            std::unique_lock<std::mutex> lock(clock.Mutex());
            m_backend.m_reading = true;
            clock.NotifyAll();
            const std::function<bool()> released = [this] { return m_backend.m_released; };
            clock.Wait(lock, released, platform::kInfinite);
            return false;
        }
        bool DoWrite(const uint8_t*, size_t) override { return true; }

    private:
        StuckBackend& m_backend;
    };

    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t, uint16_t) override { return {}; }
    platform::HidOpenResult OpenInterface(const std::wstring&, platform::HidAccess,
                                          const platform::HidOpenOptions&) override {
        return platform::HidOpenResult{std::make_shared<Handle>(*this)};
    }
    void WaitUntilReading() {
        platform::Clock& clock = platform::CurrentClock();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        const std::function<bool()> reading = [this] { return m_reading; };
        clock.Wait(lock, reading, platform::kInfinite);
    }
    void Release() {
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        m_released = true;
        clock.NotifyAll();
    }

private:
    bool m_reading = false;   // guarded by the clock's Mutex()
    bool m_released = false;  // guarded by the clock's Mutex()
};

TEST(ReaderEndTest, AReaderThatDoesNotEndIsWaitedForBeforeTheDeviceIsFreed) {
    platform::ScopedVirtualClock clock;
    StuckBackend backend;
    platform::SetHidBackend(&backend);
    {
        auto device = MakeDevice(sim::BoxConfig{});
        ASSERT_EQ(device->Open(), S_OK);
        backend.WaitUntilReading();
        const uint64_t start = clock->ElapsedMs();
        EXPECT_EQ(device->Close(), S_OK);
        EXPECT_EQ(clock->ElapsedMs() - start, kReaderEndTimeoutMs);
        EXPECT_EQ(Messages(*device).back(), L"Reader thread did not end within 5000 ms");
        EXPECT_TRUE(device->HasReaderThread());
        EXPECT_EQ(device->Open(), E_FAIL);  // a device with a reader thread is not opened again
        backend.Release();
        // The destructor's Close now finds the reader ending and collects it.
    }
    platform::SetHidBackend(nullptr);
}

}  // namespace
}  // namespace device_test
