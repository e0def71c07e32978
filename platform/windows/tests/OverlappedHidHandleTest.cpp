// The overlapped handle: reports both ways with the report-ID byte in place,
// Close from another thread ending a read that waits for a report, and a
// write that is never taken failing after its bound.
//
// A message-mode named pipe (MessagePipe.h) stands in for a HID interface
// where wine's virtual devices cannot serve. A read on wine's virtual mouse,
// which never sends a report here, shows the same on a real HID handle.
#include "platform/windows/OverlappedHidHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/HidInterfaceWalk.h"
#include "platform/windows/SetupApiHidBackend.h"
#include "platform/windows/WindowsApi.h"
#include "platform/windows/tests/MessagePipe.h"
#include "platform/windows/tests/WineHost.h"

namespace platform::windows {
namespace {

constexpr size_t kReportBytes = 64;
// Only a safety net for a broken Close: a cancelled read ends at once.
constexpr auto kHungReadLimit = std::chrono::seconds(10);

using test::BytesWaiting;
using test::FillPipe;
using test::MakePipe;
using test::PipePair;
using test::ReceiveMessageBytes;
using test::SendMessageBytes;

std::vector<uint8_t> Report(uint8_t command) {
    std::vector<uint8_t> report(kReportBytes, 0);
    report[0] = 0;  // report ID, kept in the buffer both ways
    report[1] = command;
    for (size_t i = 2; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i * 7 + command);
    return report;
}

// Starts a Read of kReportBytes on another thread, waits until the handle has
// the transfer running, closes the handle and gives the Read's result.
std::future<bool> ReadThenClose(const std::shared_ptr<OverlappedHidHandle>& handle) {
    auto read = std::async(std::launch::async, [handle] {
        uint8_t buffer[kReportBytes];
        return handle->Read(buffer, sizeof buffer);
    });
    while (!handle->TransferRunning() && read.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {}
    handle->Close();
    return read;
}

class PipeHandle : public ::testing::Test {
protected:
    void SetUp() override {
        m_pipe = MakePipe();
        ASSERT_NE(m_pipe.server, INVALID_HANDLE_VALUE);
        ASSERT_NE(m_pipe.client, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (m_pipe.server != INVALID_HANDLE_VALUE) CloseHandle(m_pipe.server);
        if (m_pipe.client != INVALID_HANDLE_VALUE) CloseHandle(m_pipe.client);  // only when not handed over
    }
    // Hands the client end to a handle, which then owns it.
    std::shared_ptr<OverlappedHidHandle> Adopt(HidAccess access, const OverlappedWriteBounds& bounds = {}) {
        std::wstring reason;
        auto handle = OverlappedHidHandle::Create(m_pipe.client, access, &reason, bounds);
        m_pipe.client = INVALID_HANDLE_VALUE;
        EXPECT_TRUE(handle) << std::string(reason.begin(), reason.end());
        return handle;
    }

    PipePair m_pipe;
};

TEST_F(PipeHandle, ReadDeliversTheWholeReportWithItsIdByte) {
    auto handle = Adopt(HidAccess::Read);
    ASSERT_TRUE(handle);
    const std::vector<uint8_t> sent = Report(16);
    ASSERT_TRUE(SendMessageBytes(m_pipe.server, sent));
    std::vector<uint8_t> got(kReportBytes, 0xEE);
    ASSERT_TRUE(handle->Read(got.data(), got.size()));
    EXPECT_EQ(got, sent);
}

TEST_F(PipeHandle, WriteSendsTheWholeReportWithItsIdByte) {
    auto handle = Adopt(HidAccess::Write);
    ASSERT_TRUE(handle);
    const std::vector<uint8_t> report = Report(105);
    ASSERT_TRUE(handle->Write(report.data(), report.size()));
    EXPECT_EQ(ReceiveMessageBytes(m_pipe.server), report);
}

TEST_F(PipeHandle, CloseFromAnotherThreadEndsAReadThatWaitsForAReport) {
    auto handle = Adopt(HidAccess::Read);
    ASSERT_TRUE(handle);
    std::future<bool> read = ReadThenClose(handle);
    ASSERT_EQ(read.wait_for(kHungReadLimit), std::future_status::ready) << "Close did not end the read";
    EXPECT_FALSE(read.get());
    // A report that comes after Close is not read: the handle stays closed.
    SendMessageBytes(m_pipe.server, Report(1));
    uint8_t buffer[kReportBytes];
    EXPECT_FALSE(handle->Read(buffer, sizeof buffer));
}

TEST_F(PipeHandle, ClosedHandleRefusesEveryTransferAndCloseIsIdempotent) {
    auto handle = Adopt(HidAccess::Write);
    ASSERT_TRUE(handle);
    handle->Close();
    handle->Close();
    const std::vector<uint8_t> report = Report(2);
    EXPECT_FALSE(handle->Write(report.data(), report.size()));
}

TEST_F(PipeHandle, AHandleServesOnlyItsOwnDirection) {
    auto handle = Adopt(HidAccess::Write);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(SendMessageBytes(m_pipe.server, Report(3)));
    uint8_t buffer[kReportBytes];
    EXPECT_FALSE(handle->Read(buffer, sizeof buffer));
}

// Short bounds, so that a write the other end never takes fails in a blink.
OverlappedWriteBounds ShortBounds(void (*cancel)(void*, void*) = nullptr) {
    OverlappedWriteBounds bounds;
    bounds.completeMs = 100;
    bounds.cancelMs = 100;
    bounds.cancel = cancel;
    return bounds;
}

// Runs `write` on another thread; false also when it has not returned within
// the safety net (a write that hangs).
template <typename Write>
bool WriteReturns(Write write, bool& result) {
    auto running = std::async(std::launch::async, write);
    if (running.wait_for(kHungReadLimit) != std::future_status::ready) return false;
    result = running.get();
    return true;
}

TEST_F(PipeHandle, AWriteNobodyTakesFailsAfterItsBoundAndTheHandleGoesOn) {
    const std::vector<uint8_t> filler = Report(1);
    const size_t queued = FillPipe(m_pipe.client, filler);
    ASSERT_GT(queued, 0u) << "the pipe's buffer never filled";
    auto handle = Adopt(HidAccess::Write, ShortBounds());
    ASSERT_TRUE(handle);
    const std::vector<uint8_t> report = Report(105);
    bool written = true;
    ASSERT_TRUE(WriteReturns([&] { return handle->Write(report.data(), report.size()); }, written)) << "the write hung";
    EXPECT_FALSE(written);
    EXPECT_FALSE(handle->WriteStuck()) << "the cancel ended the write";
    // The cancelled write never went out; the queued ones arrive whole.
    for (size_t i = 0; i < queued; ++i) ASSERT_EQ(ReceiveMessageBytes(m_pipe.server, 5000), filler) << i;
    EXPECT_EQ(BytesWaiting(m_pipe.server), 0u);
    // With room in the buffer again the same handle writes.
    EXPECT_TRUE(handle->Write(report.data(), report.size()));
    EXPECT_EQ(ReceiveMessageBytes(m_pipe.server, 5000), report);
}

void CancelThatNeverTakesEffect(void*, void*) {}

TEST_F(PipeHandle, AWriteNotEvenItsCancelEndsKeepsItsReportAndStopsTheHandle) {
    const std::vector<uint8_t> filler = Report(1);
    const size_t queued = FillPipe(m_pipe.client, filler);
    ASSERT_GT(queued, 0u) << "the pipe's buffer never filled";
    auto handle = Adopt(HidAccess::Write, ShortBounds(CancelThatNeverTakesEffect));
    ASSERT_TRUE(handle);
    std::vector<uint8_t> report = Report(105);
    const std::vector<uint8_t> sent = report;
    // On this thread, which outlives the write: the system cancels the
    // pending I/O of a thread that ends.
    EXPECT_FALSE(handle->Write(report.data(), report.size()));
    EXPECT_TRUE(handle->WriteStuck());
    // The caller's buffer is its own again at once.
    std::fill(report.begin(), report.end(), 0xEE);
    // Every later write fails without reaching the device.
    const std::vector<uint8_t> later = Report(2);
    EXPECT_FALSE(handle->Write(later.data(), later.size()));

    // Once the other end reads, the parked write completes from the
    // handle's own copy of the report, which outlived the call.
    for (size_t i = 0; i < queued; ++i) ASSERT_EQ(ReceiveMessageBytes(m_pipe.server, 5000), filler) << i;
    EXPECT_EQ(ReceiveMessageBytes(m_pipe.server, 5000), sent);
    EXPECT_EQ(BytesWaiting(m_pipe.server), 0u) << "a write after the stuck one reached the device";
    handle.reset();  // frees the parked write, which has completed
}

// wine's virtual mouse sends no report while nobody moves it: a read on its
// interface waits until Close cancels it.
TEST(WineHidHandle, CloseEndsABlockedReadOnAHidInterface) {
    if (!test::RunningUnderWine()) GTEST_SKIP() << "wine's virtual HID devices exist only under wine";
    std::wstring path;
    uint16_t inputLength = 0;
    for (const HidDeviceInfo& info : WalkHidInterfaces(test::kWineVendorId, test::kWineMouseProductId)) {
        if (info.capabilitiesValid && info.inputReportLength > 0) {
            path = info.path;
            inputLength = info.inputReportLength;
            break;
        }
    }
    ASSERT_FALSE(path.empty());
    SetupApiHidBackend backend;
    HidOpenResult opened = backend.OpenInterface(path, HidAccess::Read, HidOpenOptions{});
    ASSERT_TRUE(opened.handle) << std::string(opened.reason.begin(), opened.reason.end());
    auto handle = std::static_pointer_cast<OverlappedHidHandle>(opened.handle);
    auto read = std::async(std::launch::async, [handle, inputLength] {
        std::vector<uint8_t> buffer(inputLength);
        return handle->Read(buffer.data(), buffer.size());
    });
    while (!handle->TransferRunning() && read.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {}
    handle->Close();
    ASSERT_EQ(read.wait_for(kHungReadLimit), std::future_status::ready) << "Close did not end the read";
    EXPECT_FALSE(read.get());
}

}  // namespace
}  // namespace platform::windows
