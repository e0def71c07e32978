#include "platform/linux/DisplayReach.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"

namespace platform {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One connect on a Unix socket, without waiting: a server that has not yet
// taken earlier connections (EAGAIN) is there all the same. `abstract`: the
// name in the abstract namespace (no file), as X servers also listen.
bool Answers(const std::string& name, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (name.empty() || name.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    const bool answered = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answered;
}

enum class XDisplay { Local, Remote, Malformed };

// "[host]:N[.screen]": the display number N of a local display ("" or
// "unix" as host).
XDisplay ParseXDisplay(const std::string& display, std::string& number) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return XDisplay::Malformed;
    const std::string host = display.substr(0, colon);
    std::string rest = display.substr(colon + 1);
    rest = rest.substr(0, rest.find('.'));
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return XDisplay::Malformed;
    number = rest;
    // "host::0" (DECnet) and every named host: not this machine's sockets.
    return host.empty() || host == "unix" ? XDisplay::Local : XDisplay::Remote;
}

bool XAnswers(const std::string& display, const std::string& folder) {
    std::string number;
    switch (ParseXDisplay(display, number)) {
        case XDisplay::Remote:
            return true;  // unchecked: see the header
        case XDisplay::Malformed:
            return false;
        case XDisplay::Local:
            break;
    }
    const std::string socket = folder + "/X" + number;
    return Answers(socket, true) || Answers(socket, false);
}

bool WaylandAnswers(const DisplayNames& names) {
    if (names.waylandDisplay.front() == '/') return Answers(names.waylandDisplay, false);
    if (names.runtimeDir.empty()) return false;
    return Answers(names.runtimeDir + "/" + names.waylandDisplay, false);
}

}  // namespace

DisplayNames DisplayNamesFromEnvironment() {
    return DisplayNames{Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("XDG_RUNTIME_DIR")};
}

std::string UnreachableDisplayLine(const DisplayNames& names, const std::string& x11SocketFolder) {
    if (names.display.empty() && names.waylandDisplay.empty()) return {};
    if (!names.display.empty() && XAnswers(names.display, x11SocketFolder)) return {};
    if (!names.waylandDisplay.empty() && WaylandAnswers(names)) return {};
    const std::string& named = names.display.empty() ? names.waylandDisplay : names.display;
    return "cannot open display " + ToUtf8(EscapeControlCharacters(FromUtf8(named))) + "; use --cli for the terminal";
}

}  // namespace platform
