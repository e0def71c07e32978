// The overlapped handle: reports both ways with the report-ID byte in place,
// and Close from another thread ending a read that waits for a report.
//
// A message-mode named pipe stands in for a HID interface where wine's
// virtual devices cannot serve: it delivers one whole message per read and
// cancels an overlapped read under CancelIoEx as the HID class driver does.
// A read on wine's virtual mouse, which never sends a report here, shows the
// same on a real HID handle.
#include "platform/windows/OverlappedHidHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/HidInterfaceWalk.h"
#include "platform/windows/SetupApiHidBackend.h"
#include "platform/windows/WindowsApi.h"
#include "platform/windows/tests/WineHost.h"

namespace platform::windows {
namespace {

constexpr size_t kReportBytes = 64;
// Only a safety net for a broken Close: a cancelled read ends at once.
constexpr auto kHungReadLimit = std::chrono::seconds(10);

// Both ends of a message-mode pipe, opened overlapped.
struct PipePair {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
};

PipePair MakePipe() {
    static std::atomic<int> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\zemk-hid-handle-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++);
    PipePair pipe;
    pipe.server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (pipe.server == INVALID_HANDLE_VALUE) return pipe;
    pipe.client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe.client != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe.client, &mode, nullptr, nullptr);
    }
    return pipe;
}

// Writes one message on an overlapped pipe end and waits for it to be taken.
bool SendMessageBytes(HANDLE end, const std::vector<uint8_t>& bytes) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    BOOL ok = WriteFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(end, &overlapped, &written, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok && written == bytes.size();
}

std::vector<uint8_t> ReceiveMessageBytes(HANDLE end) {
    std::vector<uint8_t> bytes(256);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    BOOL ok = ReadFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(end, &overlapped, &got, TRUE);
    CloseHandle(overlapped.hEvent);
    bytes.resize(ok ? got : 0);
    return bytes;
}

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
    std::shared_ptr<OverlappedHidHandle> Adopt(HidAccess access) {
        std::wstring reason;
        auto handle = OverlappedHidHandle::Create(m_pipe.client, access, &reason);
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
