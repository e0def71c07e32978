// Which box a device drives, and what its log says when a box does not open:
// a device stays with the physical box it opened (two boxes with one serial
// number share a path, not a port), and the log names the reason of a failed
// open in fixed words unless the box was merely absent.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

constexpr const wchar_t* kTwinPath = L"sim:1209:0001:TWIN0001";

sim::BoxConfig Twin() {
    sim::BoxConfig config;
    config.path = kTwinPath;
    config.serialNumber = L"TWIN0001";
    return config;
}

// The log lines from `first` on (the last such line).
std::vector<std::wstring> LinesFrom(const std::vector<std::wstring>& log, const std::wstring& first) {
    const auto begin = std::find(log.rbegin(), log.rend(), first);
    if (begin == log.rend()) return {};
    return std::vector<std::wstring>(begin.base() - 1, log.end());
}

class TwinTest : public SimDeviceTest {
protected:
    // The device opens the first box (port 1); it then restarts and leaves the bus.
    void OpenFirstAndRestartIt() {
        OpenBox(Twin());
        ASSERT_TRUE(device->ResetMcu());
        device->CloseHandles();
    }
};

TEST_F(TwinTest, ABoxThatLeavesWithItsTwinOnTheBusIsWaitedFor) {
    AddBox(Twin());
    sim::SimBox& twin = bus->AddBox(Twin(), L"2");
    ASSERT_EQ(device->Open(), S_OK);
    ASSERT_TRUE(device->ResetMcu());
    device->CloseHandles();
    ASSERT_FALSE(box->OnBus());
    EXPECT_TRUE(device->WaitReopen(false));
    EXPECT_GE(Now(), box->Config().departureMs);
    EXPECT_TRUE(twin.ReceivedReports().empty()) << "the twin was driven";
    EXPECT_EQ(LinesFrom(Log(), L"Wait for re-opening main program"),
              (std::vector<std::wstring>{L"Wait for re-opening main program", L"Succeeded to open main program."}))
        << "absence while the box is away writes no line";
}

TEST_F(TwinTest, ATwinPluggedInDuringTheDepartureIsNeverOpened) {
    OpenFirstAndRestartIt();
    sim::SimBox& twin = bus->AddBox(Twin(), L"3");
    EXPECT_TRUE(device->WaitReopen(false));
    EXPECT_GE(Now(), box->Config().departureMs);
    EXPECT_TRUE(twin.ReceivedReports().empty()) << "the twin was driven";
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    EXPECT_EQ(box->ReceivedReports().back()[1], kCodeVER) << "the first box answers";
}

TEST_F(TwinTest, ABoxThatNeverReturnsIsNotReplacedByItsTwin) {
    OpenBox(Twin());
    sim::SimBox& twin = bus->AddBox(Twin(), L"2");
    box->AddFault(sim::Fault{.code = kCodeRESET, .kind = sim::FaultKind::NoReturn});
    ASSERT_TRUE(device->ResetMcu());
    device->CloseHandles();
    EXPECT_FALSE(device->WaitReopen(false));
    EXPECT_TRUE(twin.ReceivedReports().empty());
    EXPECT_EQ(LastMessage(), L"Failed to open main program.");
    EXPECT_EQ(device->GetOpenFailure(), platform::HidOpenError::Absent);
}

TEST_F(TwinTest, TheFirstListedTwinIsTheOneOpened) {
    AddBox(Twin());
    sim::SimBox& twin = bus->AddBox(Twin(), L"2");
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    EXPECT_FALSE(box->ReceivedReports().empty());
    EXPECT_TRUE(twin.ReceivedReports().empty());
}

// A port that the system tells at only one of the opens (not yet at the
// first, or no longer at a return): the serial number tells the box, but only
// while no other box present has it; an empty serial number tells nothing.
struct OnePortRow {
    const char* name;
    bool portAtFirst;   // the first open names the box's port
    bool portOnReturn;  // the returns name it
    const wchar_t* serial;
    bool twinOnPort2;  // a box with the same serial number waits on port 2
    bool accepted;
};

class OnePortUnknownTest : public SimDeviceTest, public ::testing::WithParamInterface<OnePortRow> {};

INSTANTIATE_TEST_SUITE_P(
    Rows, OnePortUnknownTest,
    ::testing::Values(OnePortRow{"PortAppearsAfterTheFirstOpen", false, true, L"LOC0001", false, true},
                      OnePortRow{"PortGoneAtTheReturn", true, false, L"LOC0001", false, true},
                      OnePortRow{"TwinWithTheSerialOnAnotherPort", false, true, L"LOC0001", true, false},
                      OnePortRow{"TwinAndThePortGoneAtTheReturn", true, false, L"LOC0001", true, false},
                      OnePortRow{"EmptySerialNumber", false, true, L"", false, false}),
    [](const ::testing::TestParamInfo<OnePortRow>& row) { return std::string(row.param.name); });

TEST_P(OnePortUnknownTest, TheReturnIsTakenOnlyByAUniqueSerialNumber) {
    const OnePortRow& row = GetParam();
    sim::BoxConfig config;
    config.serialNumber = row.serial;
    config.path = std::wstring(L"sim:1209:0001:") + (row.serial[0] != L'\0' ? row.serial : L"phys=1");
    AddBox(config);
    sim::SimBox* twin = row.twinOnPort2 ? &bus->AddBox(config, L"2") : nullptr;
    bus->ShowPort(*box, row.portAtFirst);
    ASSERT_EQ(device->Open(), S_OK);
    EXPECT_EQ(device->GetBoxIdentity().port, row.portAtFirst ? L"1" : L"");
    ASSERT_TRUE(device->ResetMcu());
    device->CloseHandles();
    bus->ShowPort(*box, row.portOnReturn);  // while the box is away

    const bool back = device->WaitReopen(false);
    EXPECT_EQ(back, row.accepted);
    const std::wstring end = row.accepted ? L"Succeeded to open main program." : L"Failed to open main program.";
    EXPECT_EQ(LinesFrom(Log(), L"Wait for re-opening main program"),
              (std::vector<std::wstring>{L"Wait for re-opening main program", end}));
    if (row.accepted) {
        EXPECT_LT(Now(), box->Config().departureMs + kReopenPollMs + kCommandTimeoutMs);
        uint32_t version = 0;
        ASSERT_TRUE(device->ReadVersion(version));
        EXPECT_EQ(box->ReceivedReports().back()[1], kCodeVER) << "the box answers";
    } else {
        EXPECT_GT(Now(), kReopenLimitMs);
        EXPECT_FALSE(device->IsOpen());
    }
    if (twin != nullptr) {
        EXPECT_TRUE(twin->ReceivedReports().empty()) << "the twin was driven";
    }
    // A port told at any open is the box's from then on.
    EXPECT_EQ(device->GetBoxIdentity().port, row.portAtFirst || (back && row.portOnReturn) ? L"1" : L"");
}

// Once a return has told the port, the serial number no longer stands in for
// it: a twin plugged in during the next restart is not taken for the box,
// which the update then finds again on its port.
TEST_F(OnePortUnknownTest, APortToldAtAReturnHoldsForTheNextReturns) {
    sim::BoxConfig config;
    config.serialNumber = L"LOC0001";
    config.path = L"sim:1209:0001:LOC0001";
    AddBox(config);
    bus->ShowPort(*box, false);
    ASSERT_EQ(device->Open(), S_OK);
    ASSERT_TRUE(device->ResetMcu());
    device->CloseHandles();
    bus->ShowPort(*box, true);
    ASSERT_TRUE(device->WaitReopen(false));

    const uint64_t restarted = Now();
    ASSERT_TRUE(device->ResetMcu());
    device->CloseHandles();
    sim::SimBox& twin = bus->AddBox(config, L"3");
    EXPECT_TRUE(device->WaitReopen(false));
    EXPECT_GE(Now(), restarted + box->Config().departureMs) << "the twin was taken while the box was away";
    EXPECT_TRUE(twin.ReceivedReports().empty()) << "the twin was driven";
}

// What the log says after a failed open, by the class of the failure.
struct ReasonRow {
    const char* name;
    platform::HidOpenError error;
    std::optional<std::wstring> line;  // the reason line; none for absence and the rest
};

class ReasonLineTest : public SimDeviceTest, public ::testing::WithParamInterface<ReasonRow> {};

INSTANTIATE_TEST_SUITE_P(Failures, ReasonLineTest,
                         ::testing::Values(ReasonRow{"PermissionDenied", platform::HidOpenError::PermissionDenied,
                                                     L"Reason: permission denied"},
                                           ReasonRow{"AnotherInstance", platform::HidOpenError::AnotherInstance,
                                                     L"Reason: another instance is updating this box"},
                                           ReasonRow{"NotThisBox", platform::HidOpenError::NotThisBox,
                                                     L"Reason: the node is not this box"},
                                           ReasonRow{"Absent", platform::HidOpenError::Absent, std::nullopt},
                                           ReasonRow{"Other", platform::HidOpenError::Other, std::nullopt}),
                         [](const ::testing::TestParamInfo<ReasonRow>& row) { return std::string(row.param.name); });

TEST_P(ReasonLineTest, OpenLogsTheReasonRightAfterItsFailedLine) {
    AddBox();
    bus->SetOpenFailure(device->GetDevicePath(), L"the platform's own words", GetParam().error);
    EXPECT_EQ(device->Open(), E_FAIL);
    std::vector<std::wstring> expected = {L"Open " + device->GetDevicePath(),
                                          L"Failed to open " + device->GetDevicePath()};
    if (GetParam().line) expected.push_back(*GetParam().line);
    const auto log = Log();
    EXPECT_EQ(std::vector<std::wstring>(log.begin() + 1, log.end()), expected);
    EXPECT_EQ(device->GetOpenFailure(), GetParam().error);
    EXPECT_EQ(device->GetOpenFailureDetail(), L"the platform's own words");
}

TEST_P(ReasonLineTest, WaitReopenLogsTheLastReasonAtItsEnd) {
    OpenBox();
    bus->SetOpenFailure(device->GetDevicePath(), L"the platform's own words", GetParam().error);
    EXPECT_FALSE(device->WaitReopen(false));
    std::vector<std::wstring> expected = {L"Wait for re-opening main program", L"Failed to open main program."};
    if (GetParam().line) expected.push_back(*GetParam().line);
    EXPECT_EQ(LinesFrom(Log(), L"Wait for re-opening main program"), expected);
    EXPECT_EQ(device->GetOpenFailure(), GetParam().error);
}

// Another process (of another user, whose lock file is elsewhere) holding the
// returned box's node: the device does not share the box, at every re-open.
TEST_F(ReasonLineTest, ABoxHeldByAnotherOnItsReturnIsNotDriven) {
    OpenBox();
    device->CloseHandles();
    platform::HidOpenOptions exclusive;
    exclusive.exclusive = true;
    const platform::HidOpenResult other =
        bus->OpenInterface(device->GetDevicePath(), platform::HidAccess::Write, exclusive);
    ASSERT_NE(other.handle, nullptr);
    box->ClearReceivedReports();
    EXPECT_FALSE(device->WaitReopen(false));
    EXPECT_TRUE(box->ReceivedReports().empty());
    EXPECT_EQ(LastMessage(), L"Reason: another instance is updating this box");
    other.handle->Close();
}

}  // namespace
}  // namespace device_test

namespace device_test {
namespace {

// A box behind a handle of the test's own that answers VER with version 1001,
// each answer as long as the test says: a HID stack that hands a short report
// over as short (hidraw does).
class ShortAnswerBus final : public platform::HidBackend {
public:
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t, uint16_t) override { return {}; }
    platform::HidOpenResult OpenInterface(const std::wstring&, platform::HidAccess,
                                          const platform::HidOpenOptions&) override {
        return platform::HidOpenResult{std::make_shared<Handle>(*this)};
    }
    void AnswerNextWith(size_t length) {
        std::lock_guard<std::mutex> lock(platform::CurrentClock().Mutex());
        m_answerLength = length;
    }

private:
    class Handle final : public platform::HidHandle {
    public:
        explicit Handle(ShortAnswerBus& bus) : m_bus(bus) {}
        void Close() override {
            platform::Clock& clock = platform::CurrentClock();
            std::lock_guard<std::mutex> lock(clock.Mutex());
            m_closed = true;
            clock.NotifyAll();
        }

    protected:
        bool DoRead(uint8_t* buffer, size_t length, size_t& received) override {
            platform::Clock& clock = platform::CurrentClock();
            std::unique_lock<std::mutex> lock(clock.Mutex());
            const std::function<bool()> ready = [this] { return m_closed || !m_bus.m_answers.empty(); };
            clock.Wait(lock, ready, platform::kInfinite);
            if (m_closed) return false;
            const std::vector<uint8_t> answer = std::move(m_bus.m_answers.front());
            m_bus.m_answers.pop_front();
            received = std::min(length, answer.size());
            std::copy_n(answer.begin(), received, buffer);
            return true;
        }
        bool DoWrite(const uint8_t* report, size_t length) override {
            platform::Clock& clock = platform::CurrentClock();
            std::lock_guard<std::mutex> lock(clock.Mutex());
            if (m_closed || length < 3 || report[1] != kCodeVER) return !m_closed;
            std::vector<uint8_t> answer(kReportSize, 0);
            answer[1] = kCodeVER;
            answer[2] = report[2];
            answer[3] = 1001 & 0xFF;  // 1001: the loader
            answer[4] = 1001 >> 8;
            answer.resize(m_bus.m_answerLength);
            m_bus.m_answers.push_back(std::move(answer));
            m_bus.m_answerLength = kReportSize;
            clock.NotifyAll();
            return true;
        }

    private:
        ShortAnswerBus& m_bus;
        bool m_closed = false;  // guarded by the clock's Mutex()
    };

    std::deque<std::vector<uint8_t>> m_answers;  // guarded by the clock's Mutex()
    size_t m_answerLength = kReportSize;         // of the next answer; guarded likewise
};

// A short answer carries only what came: its missing bytes are not taken from
// the answer before it (which would make a main program read as the loader).
TEST(ShortAnswerTest, AShortAnswerIsDroppedAndTheCommandTimesOut) {
    platform::ScopedVirtualClock clock;
    ShortAnswerBus bus;
    platform::SetHidBackend(&bus);
    {
        CDevice device(L"ZEMKRUpdate", HidInterfaceDetail{L"sim:short-answers"},
                       HidAttributes{kMakerVendorId, kTargetProductId}, HidCapabilities{128, 128}, L"S1");
        ASSERT_EQ(device.Open(), S_OK);
        uint32_t version = 0;
        ASSERT_TRUE(device.ReadVersion(version));
        EXPECT_EQ(version, 1001u);

        struct Case {
            size_t length;
        };
        for (const Case c : {Case{3}, Case{7}, Case{127}}) {
            SCOPED_TRACE(c.length);
            version = 7;
            bus.AnswerNextWith(c.length);
            const uint64_t start = clock->ElapsedMs();
            EXPECT_FALSE(device.ReadVersion(version));
            EXPECT_EQ(version, 7u);
            EXPECT_EQ(Messages(device).back(), L"Error: VER(command timeout)");
            EXPECT_EQ(clock->ElapsedMs() - start, kCommandTimeoutMs);
        }
        EXPECT_TRUE(device.ReadVersion(version)) << "a whole answer is taken again";
        device.Close();
    }
    platform::SetHidBackend(nullptr);
}

}  // namespace
}  // namespace device_test
