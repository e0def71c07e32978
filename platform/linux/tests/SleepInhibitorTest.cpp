#include "platform/SleepInhibitor.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/tests/TemporaryFolder.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

// A stand-in for logind on a private socket: answers the bus handshake and
// one Inhibit call, the way logind does (the write end of a pipe, whose read
// end it keeps to see the inhibitor end), or with a D-Bus error.
class FakeLogind {
public:
    // `noiseBeforeAnswer`: signals sent on the connection before the answer
    // to Inhibit (a chatty bus).
    explicit FakeLogind(const std::string& socketPath, bool refuse, int noiseBeforeAnswer = 0)
        : m_refuse(refuse), m_noise(noiseBeforeAnswer) {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 1) != 0) {
            ADD_FAILURE() << "cannot listen on " << socketPath;
        }
        m_thread = std::thread([this] { Serve(); });
    }

    // Ends the service (after the client has gone) and joins its thread.
    void Stop() {
        if (!m_thread.joinable()) return;
        shutdown(m_listener, SHUT_RDWR);  // ends an accept that no client reached
        m_thread.join();
    }

    ~FakeLogind() {
        Stop();
        close(m_listener);
        if (m_inhibitorEnd >= 0) close(m_inhibitorEnd);
    }

    // What the last Inhibit call asked for (valid after Stop).
    std::string what, who, why, mode;
    bool called = false;

    // True when every copy of the handed-out descriptor is closed (after Stop).
    bool InhibitorReleased() const {
        pollfd entry{m_inhibitorEnd, POLLIN, 0};
        return poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
    }

private:
    static int OnHello(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "s", ":1.42");
    }

    static int OnInhibit(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<FakeLogind*>(userdata);
        const char* fields[4] = {};
        int result = sd_bus_message_read(call, "ssss", &fields[0], &fields[1], &fields[2], &fields[3]);
        if (result < 0) return result;
        self->what = fields[0];
        self->who = fields[1];
        self->why = fields[2];
        self->mode = fields[3];
        self->called = true;
        sd_bus* bus = sd_bus_message_get_bus(call);
        for (int i = 0; i < self->m_noise; ++i) {
            result = sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                        "PrepareForSleep", "b", 0);
            if (result < 0) return result;
        }
        if (self->m_refuse) {
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Permission denied by policy");
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
        self->m_inhibitorEnd = ends[0];
        result = sd_bus_reply_method_return(call, "h", ends[1]);  // the message holds its own copy
        close(ends[1]);
        return result;
    }

    void Serve() {
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        static const sd_bus_vtable kBus[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Hello", "", "s", OnHello, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable kManager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        sd_id128_t id;
        if (sd_bus_new(&bus) < 0 || sd_id128_randomize(&id) < 0 || sd_bus_set_fd(bus, connection, connection) < 0 ||
            sd_bus_set_server(bus, 1, id) < 0 || sd_bus_negotiate_fds(bus, 1) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/DBus", "org.freedesktop.DBus", kBus, this) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     kManager, this) < 0 ||
            sd_bus_start(bus) < 0) {
            ADD_FAILURE() << "cannot set up the fake logind";
            sd_bus_unref(bus);
            close(connection);
            return;
        }
        // Serve until the client hangs up.
        for (;;) {
            const int result = sd_bus_process(bus, nullptr);
            if (result < 0) break;
            if (result > 0) continue;
            if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
        }
        sd_bus_close_unref(bus);
    }

    bool m_refuse;
    int m_noise;
    int m_listener = -1;
    int m_inhibitorEnd = -1;
    std::thread m_thread;
};

// Points the system bus at a socket in a fresh folder for the test's lifetime.
class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) m_oldAddress = old;
        ASSERT_FALSE(m_folder.Path().empty());
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_socket).c_str(), 1);
    }
    void TearDown() override {
        if (m_oldAddress) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

    testing_support::TemporaryFolder m_folder{"zemk-bus"};
    std::string m_socket = (m_folder.Path() / "system_bus_socket").string();
    std::optional<std::string> m_oldAddress;
};

TEST_F(SleepInhibitorTest, WithoutASystemBusThePassGoesOnWithoutOne) {
    SleepInhibitor inhibitor;
    std::wstring reason;
    EXPECT_FALSE(inhibitor.Acquire(SleepInhibitor::kDefaultWho, SleepInhibitor::kDefaultWhy, &reason));
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_EQ(reason, L"no system bus to ask it to stay awake");
    inhibitor.Release();  // harmless without one
}

TEST_F(SleepInhibitorTest, HoldsLogindsBlockingSleepAndIdleInhibitorUntilRelease) {
    FakeLogind logind(m_socket, /*refuse=*/false);
    SleepInhibitor inhibitor;
    std::wstring reason;
    ASSERT_TRUE(inhibitor.Acquire(L"zemk-r4b-update", L"Updating SN0001", &reason))
        << std::string(reason.begin(), reason.end());
    logind.Stop();  // the inhibitor's connection is gone by now; the descriptor must outlive it

    EXPECT_TRUE(logind.called);
    EXPECT_EQ(logind.what, "sleep:idle");
    EXPECT_EQ(logind.mode, "block");
    EXPECT_EQ(logind.who, "zemk-r4b-update");
    EXPECT_EQ(logind.why, "Updating SN0001");
    EXPECT_TRUE(inhibitor.IsHeld());
    EXPECT_FALSE(logind.InhibitorReleased()) << "the inhibitor ended while the pass runs";

    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_TRUE(logind.InhibitorReleased()) << "a copy of the inhibitor descriptor leaked";
}

TEST_F(SleepInhibitorTest, DestructionReleases) {
    FakeLogind logind(m_socket, /*refuse=*/false);
    {
        SleepInhibitor inhibitor;
        ASSERT_TRUE(inhibitor.Acquire(SleepInhibitor::kDefaultWho, SleepInhibitor::kDefaultWhy, nullptr));
        logind.Stop();
        EXPECT_FALSE(logind.InhibitorReleased());
    }
    EXPECT_TRUE(logind.InhibitorReleased());
}

TEST_F(SleepInhibitorTest, RefusalByLogindIsReportedNotFatal) {
    FakeLogind logind(m_socket, /*refuse=*/true);
    SleepInhibitor inhibitor;
    std::wstring reason;
    EXPECT_FALSE(inhibitor.Acquire(SleepInhibitor::kDefaultWho, SleepInhibitor::kDefaultWhy, &reason));
    logind.Stop();
    EXPECT_TRUE(logind.called);
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_THAT(reason, HasSubstr(L"Permission denied by policy"));
}

// Every look at the clock costs `stepMs`: time passes only as the inhibitor's
// loop turns, so the test neither waits nor depends on the machine's speed.
class SteppingTicks {
public:
    explicit SteppingTicks(uint64_t stepMs) : m_stepMs(stepMs) {}
    SleepInhibitor::TickSource Source() {
        return [this] { return m_now += m_stepMs; };
    }

private:
    uint64_t m_stepMs;
    uint64_t m_now = 0;
};

TEST_F(SleepInhibitorTest, AChattyBusDoesNotKeepItPastTheTimeLimit) {
    // 10 ms per turn: the limit is reached after about 200 turns, long
    // before the 5000 other messages ahead of the answer are through.
    FakeLogind logind(m_socket, /*refuse=*/false, /*noiseBeforeAnswer=*/5000);
    SteppingTicks ticks(10);
    SleepInhibitor inhibitor(ticks.Source());
    std::wstring reason;
    EXPECT_FALSE(inhibitor.Acquire(SleepInhibitor::kDefaultWho, SleepInhibitor::kDefaultWhy, &reason));
    logind.Stop();
    EXPECT_TRUE(logind.called) << "the call reached the bus";
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_THAT(reason, HasSubstr(L"no answer within the time limit"));
}

TEST_F(SleepInhibitorTest, AnAnswerBehindSomeOtherMessagesWithinTheLimitIsTaken) {
    FakeLogind logind(m_socket, /*refuse=*/false, /*noiseBeforeAnswer=*/20);
    SteppingTicks ticks(10);
    SleepInhibitor inhibitor(ticks.Source());
    std::wstring reason;
    EXPECT_TRUE(inhibitor.Acquire(SleepInhibitor::kDefaultWho, SleepInhibitor::kDefaultWhy, &reason))
        << std::string(reason.begin(), reason.end());
    logind.Stop();
    EXPECT_TRUE(inhibitor.IsHeld());
}

}  // namespace
}  // namespace platform
