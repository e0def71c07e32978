// The open-handle side of the hidraw backend on a socketpair: one report per
// message, like a hidraw node. The handle is the one Open returns; only its fd
// differs.
#include "platform/linux/HidrawHandle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform::hidraw {
namespace {

bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// True once thread `tid` sleeps inside poll: read from its /proc entry, so
// the test knows the read is really blocked before it closes the handle.
bool IsBlockedInPoll(pid_t tid) {
    std::ifstream syscallFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (syscallFile >> number) {
#ifdef SYS_poll
        if (number == SYS_poll) return true;
#endif
#ifdef SYS_ppoll
        if (number == SYS_ppoll) return true;
#endif
        return false;
    }
    // Without the syscall view, settle for the thread being asleep.
    std::ifstream statFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

class HidrawHandleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0); }
    void TearDown() override {
        if (fds[1] >= 0) close(fds[1]);
    }
    std::shared_ptr<HidrawHandle> Handle(HidAccess access, bool inputNumbered) {
        std::wstring reason;
        auto handle = HidrawHandle::Create(fds[0], access, inputNumbered, &reason);
        EXPECT_NE(handle, nullptr);
        return handle;
    }
    void Send(const std::vector<uint8_t>& message) {
        ASSERT_EQ(send(fds[1], message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    }
    int fds[2] = {-1, -1};  // [0] the handle's, [1] the "device" side
};

TEST_F(HidrawHandleTest, UnnumberedReportsKeepByteZeroAsReportId) {
    auto handle = Handle(HidAccess::Read, false);
    Send({0x00, 16, 7, 0x55});  // a body that itself starts with 0 stays a body
    Send({0x91, 0x92, 0x93, 0x94});
    std::vector<uint8_t> buffer(5, 0xAA);
    ASSERT_TRUE(handle->Read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x00, 0x00, 16, 7, 0x55}));
    ASSERT_TRUE(handle->Read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x91);
    EXPECT_EQ(buffer[2], 0x92);
}

TEST_F(HidrawHandleTest, NumberedReportsArriveWithTheirId) {
    auto handle = Handle(HidAccess::Read, true);
    Send({0x03, 0x10, 0x20});
    std::vector<uint8_t> buffer(3, 0xAA);
    ASSERT_TRUE(handle->Read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x03, 0x10, 0x20}));
}

TEST_F(HidrawHandleTest, WriteSendsTheWholeBufferReportIdFirst) {
    auto handle = Handle(HidAccess::Write, false);
    std::vector<uint8_t> report(128, 0);
    report[1] = 105;
    report[127] = 0x7F;
    ASSERT_TRUE(handle->Write(report.data(), report.size()));
    std::vector<uint8_t> received(256, 0xAA);
    const ssize_t got = recv(fds[1], received.data(), received.size(), 0);
    ASSERT_EQ(got, 128);
    received.resize(128);
    EXPECT_EQ(received, report);
}

TEST_F(HidrawHandleTest, EachHandleDoesOnlyWhatItWasOpenedFor) {
    auto reader = Handle(HidAccess::Read, false);
    uint8_t report[4] = {0, 1, 2, 3};
    EXPECT_FALSE(reader->Write(report, sizeof report));

    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, other), 0);
    auto writer = HidrawHandle::Create(other[0], HidAccess::Write, false, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(send(other[1], report, sizeof report, 0), 4);
    EXPECT_FALSE(writer->Read(report, sizeof report));
    close(other[1]);
}

TEST_F(HidrawHandleTest, CloseEndsABlockedReadAtOnce) {
    auto handle = Handle(HidAccess::Read, false);
    std::atomic<pid_t> readerTid{0};
    std::atomic<bool> finished{false};
    bool result = true;
    std::thread reader([&] {
        readerTid = static_cast<pid_t>(syscall(SYS_gettid));
        uint8_t buffer[128];
        result = handle->Read(buffer, sizeof buffer);
        finished = true;
    });
    while (readerTid == 0) std::this_thread::yield();
    while (!finished && !IsBlockedInPoll(readerTid)) std::this_thread::yield();
    ASSERT_FALSE(finished) << "the read returned without a report";

    handle->Close();
    reader.join();
    EXPECT_FALSE(result);
    // The descriptor went with the read that held it, and the handle stays closed.
    EXPECT_FALSE(IsOpenDescriptor(fds[0]));
    uint8_t buffer[2];
    EXPECT_FALSE(handle->Read(buffer, sizeof buffer));
}

TEST_F(HidrawHandleTest, CloseOfAnIdleHandleReleasesTheDescriptor) {
    auto handle = Handle(HidAccess::Write, false);
    handle->Close();
    EXPECT_FALSE(IsOpenDescriptor(fds[0]));
    handle->Close();  // idempotent
    uint8_t report[2] = {0, 1};
    EXPECT_FALSE(handle->Write(report, sizeof report));
}

TEST_F(HidrawHandleTest, ReadFailsWhenTheDeviceGoes) {
    auto handle = Handle(HidAccess::Read, false);
    close(fds[1]);  // POLLHUP, as hidraw reports a vanished device
    fds[1] = -1;
    uint8_t buffer[8];
    EXPECT_FALSE(handle->Read(buffer, sizeof buffer));
}

TEST_F(HidrawHandleTest, WriteFailsWhenTheDeviceGoes) {
    auto handle = Handle(HidAccess::Write, false);
    close(fds[1]);
    fds[1] = -1;
    // A socket raises SIGPIPE where a hidraw node gives an error only.
    const auto previous = signal(SIGPIPE, SIG_IGN);
    uint8_t report[4] = {0, 1, 2, 3};
    EXPECT_FALSE(handle->Write(report, sizeof report));
    signal(SIGPIPE, previous);
}

// Every report read, as the trace sees it.
class RecordingSink final : public HidTraceSink {
public:
    RecordingSink() { SetHidTraceSink(this); }
    ~RecordingSink() override { SetHidTraceSink(nullptr); }
    void OnReport(bool output, const uint8_t* report, size_t length) override {
        if (!output) reports.emplace_back(report, report + length);
    }
    std::vector<std::vector<uint8_t>> reports;
};

// hidraw hands over a report shorter than the input report length as short:
// it is dropped (the bytes behind it would be the last report's), the read
// goes on with the next whole one, and the trace holds what came.
TEST_F(HidrawHandleTest, AShortReportIsDroppedAndTracedAsReceived) {
    struct Case {
        const char* what;
        bool numbered;
        std::vector<uint8_t> shortMessage;
        std::vector<uint8_t> shortTraced;
    };
    const Case cases[] = {
        {"unnumbered", false, {16, 9}, {0, 16, 9}},
        {"numbered", true, {0, 16, 9}, {0, 16, 9}},
        {"only an ID", true, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        auto handle = HidrawHandle::Create(pair[0], HidAccess::Read, c.numbered, nullptr);
        ASSERT_NE(handle, nullptr);
        const std::vector<uint8_t> whole = c.numbered ? std::vector<uint8_t>{0, 16, 7, 0x11, 0x22, 0x33}
                                                      : std::vector<uint8_t>{16, 7, 0x11, 0x22, 0x33};
        ASSERT_EQ(send(pair[1], c.shortMessage.data(), c.shortMessage.size(), 0),
                  static_cast<ssize_t>(c.shortMessage.size()));
        ASSERT_EQ(send(pair[1], whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
        RecordingSink sink;
        std::vector<uint8_t> buffer(6, 0xAA);
        ASSERT_TRUE(handle->Read(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, (std::vector<uint8_t>{0, 16, 7, 0x11, 0x22, 0x33}));
        ASSERT_EQ(sink.reports.size(), 2u);
        EXPECT_EQ(sink.reports[0], c.shortTraced);
        EXPECT_EQ(sink.reports[1], buffer);
        handle->Close();
        close(pair[1]);
    }
}

TEST_F(HidrawHandleTest, UnnumberedReadNeedsRoomForTheIdAndABody) {
    auto handle = Handle(HidAccess::Read, false);
    Send({0x11});
    uint8_t buffer[1] = {0xAA};
    EXPECT_FALSE(handle->Read(buffer, 1));
    EXPECT_EQ(buffer[0], 0xAA);
}

}  // namespace
}  // namespace platform::hidraw
