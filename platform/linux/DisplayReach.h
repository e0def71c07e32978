// Whether the display the environment names can be reached, asked before Qt
// starts: Qt given a display that is gone (a DISPLAY left over from an ended
// ssh -X session or X server) stops the program with an abort instead of a
// message. Linux only.
#pragma once

#include <string>

namespace platform {

// The environment's display variables; an empty field is an unset (or empty)
// variable.
struct DisplayNames {
    std::string display;         // DISPLAY: "[host]:N[.screen]"
    std::string waylandDisplay;  // WAYLAND_DISPLAY: a socket name, or a path
    std::string runtimeDir;      // XDG_RUNTIME_DIR: where a Wayland socket's name is looked up
};

DisplayNames DisplayNamesFromEnvironment();

// Where an X server of this machine listens for display N: the socket XN in
// this folder (and the abstract socket of the same name).
inline constexpr const char* kX11SocketFolder = "/tmp/.X11-unix";

// Empty when Qt may be started: no display is named at all (the dialog says
// so itself), or one of those named answers a connect. Otherwise the line to
// print, "cannot open display :77; use --cli for the terminal", naming
// DISPLAY (else WAYLAND_DISPLAY) with its control characters and backslashes
// as \xNN. Every check is one connect on a local socket that does not wait.
// A display on another host ("host:0") is taken as it is, unchecked: a TCP
// connect could wait for the network, and Qt says itself when it fails.
std::string UnreachableDisplayLine(const DisplayNames& names, const std::string& x11SocketFolder = kX11SocketFolder);

}  // namespace platform
