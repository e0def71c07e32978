// Escape processing in the console behind standard output. A Windows console
// shows escape sequences (the live table's cursor moves, the bar redrawn in
// place) only with ENABLE_VIRTUAL_TERMINAL_PROCESSING in its output mode, and
// a console program must ask for it. ConsoleEscapes asks for it for the
// program's run and gives the console its own mode back at the end; an older
// console that refuses it leaves standard output no terminal
// (platform::StandardOutputIsTerminal), so the views write plain lines.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The output mode of one console; what a test replaces.
struct ConsoleModeAccess {
    // False: no console (a pipe, a file, none at all).
    std::function<bool(uint32_t& mode)> get;
    // False: the console refused the mode.
    std::function<bool(uint32_t mode)> set;
};

// The console behind the standard output handle.
ConsoleModeAccess StandardOutputConsoleMode();

class ConsoleEscapes {
public:
    explicit ConsoleEscapes(ConsoleModeAccess access = StandardOutputConsoleMode());
    ~ConsoleEscapes();
    ConsoleEscapes(const ConsoleEscapes&) = delete;
    ConsoleEscapes& operator=(const ConsoleEscapes&) = delete;

    // True when the console processes escape sequences now.
    bool Processed() const { return m_processed; }

private:
    ConsoleModeAccess m_access;
    uint32_t m_previous = 0;
    bool m_restore = false;
    bool m_processed = false;
};

}  // namespace platform
