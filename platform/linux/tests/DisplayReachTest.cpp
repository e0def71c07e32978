// The display check before Qt starts, against sockets of the test's own in a
// private folder: a listening socket is a display that answers, a socket file
// nobody listens on any more (an X server that ended) is not.
#include "platform/linux/DisplayReach.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/tests/TemporaryFolder.h"

namespace {

// A Unix socket bound to `name` (abstract: in the abstract namespace), listening
// unless `listening` is false: then it is closed again, leaving the socket file
// of a server that is gone.
class FakeServer {
public:
    FakeServer(const std::string& name, bool abstract, bool listening = true) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
        bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::listen(m_fd, 4) == 0;
        if (!listening && m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FakeServer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    bool bound = false;

private:
    int m_fd = -1;
};

class DisplayReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        ASSERT_TRUE(x11.bound && abstractX11.bound && gone.bound && wayland.bound);
    }
    testing_support::TemporaryFolder folder{"zemk-display"};
    const std::string sockets = folder.Path().string();
    FakeServer x11{sockets + "/X77", false};
    FakeServer abstractX11{sockets + "/X80", true};  // no file: only the abstract name
    FakeServer gone{sockets + "/X79", false, false};
    FakeServer wayland{sockets + "/wayland-3", false};
};

TEST_F(DisplayReachTest, AnswersOnlyWhereADisplayNamedListens) {
    struct Case {
        const char* display;
        const char* waylandDisplay;
        bool runtimeDir;  // XDG_RUNTIME_DIR is the test's folder; false: unset
        std::string refusal;
    };
    const std::string waylandPath = sockets + "/wayland-3";
    const Case cases[] = {
        {"", "", true, ""},  // nothing named: the dialog's own message
        {":77", "", false, ""},
        {":77.0", "", false, ""},
        {"unix:77", "", false, ""},
        {":80", "", false, ""},          // the abstract socket alone
        {"otherhost:0", "", false, ""},  // not checked
        {":78", "", false, "cannot open display :78; use --cli for the terminal"},
        {":79", "", false, "cannot open display :79; use --cli for the terminal"},  // a server that ended
        {"nonsense", "", false, "cannot open display nonsense; use --cli for the terminal"},
        {":7\x1b]0;x\\", "", false, "cannot open display :7\\x1B]0;x\\x5C; use --cli for the terminal"},
        {":78", "wayland-3", true, ""},  // X gone, Wayland there
        {"", "wayland-3", true, ""},
        {"", waylandPath.c_str(), false, ""},  // a path needs no runtime folder
        {"", "wayland-3", false, "cannot open display wayland-3; use --cli for the terminal"},
        {"", "wayland-4", true, "cannot open display wayland-4; use --cli for the terminal"},
        {":78", "wayland-4", true, "cannot open display :78; use --cli for the terminal"},
    };
    for (const Case& test : cases) {
        const platform::DisplayNames names{test.display, test.waylandDisplay, test.runtimeDir ? sockets : ""};
        EXPECT_EQ(platform::UnreachableDisplayLine(names, sockets), test.refusal)
            << "DISPLAY=" << test.display << " WAYLAND_DISPLAY=" << test.waylandDisplay;
    }
}

// Sets an environment variable for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

TEST_F(DisplayReachTest, ReadsTheEnvironment) {
    const ScopedVariable display("DISPLAY", ":78");
    const ScopedVariable runtimeDir("XDG_RUNTIME_DIR", sockets);
    std::optional<ScopedVariable> waylandDisplay(std::in_place, "WAYLAND_DISPLAY", "wayland-3");
    const platform::DisplayNames names = platform::DisplayNamesFromEnvironment();
    EXPECT_EQ(names.display, ":78");
    EXPECT_EQ(names.waylandDisplay, "wayland-3");
    EXPECT_EQ(names.runtimeDir, sockets);
    EXPECT_EQ(platform::UnreachableDisplayLine(names, sockets), "");
    waylandDisplay.reset();
    const ScopedVariable noWayland("WAYLAND_DISPLAY", "");
    EXPECT_EQ(platform::UnreachableDisplayLine(platform::DisplayNamesFromEnvironment(), sockets),
              "cannot open display :78; use --cli for the terminal");
}

}  // namespace
