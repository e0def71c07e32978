// The program's terminal: where it reads lines from, whether its output is a
// terminal (then progress is a bar redrawn in place) and how large it is.
#pragma once

#include <cstdint>

namespace platform {

// An input that lines are read from: a file descriptor on Linux, a HANDLE on
// Windows. kNoInput: none.
struct InputHandle {
    static constexpr intptr_t kNoInput = -1;
    intptr_t native = kNoInput;
};

// The program's standard input.
InputHandle StandardInput();

// True when standard output is a terminal (not a pipe or a file).
bool StandardOutputIsTerminal();

// How a person can stop the program where it runs now.
enum class StopWay {
    CtrlC,   // a Ctrl+C typed at its terminal (console) reaches it
    Signal,  // no terminal hands it a Ctrl+C; a stop signal (SIGTERM) still stops it
    None,    // nothing reaches it but the end of its process
};

// Linux: CtrlC when the program has a controlling terminal, is in its
// foreground and SIGINT is not ignored (a background job, a service, a
// `setsid` run or one started with SIGINT ignored gets no Ctrl+C), otherwise
// Signal (None when SIGTERM is ignored too). Windows: CtrlC when a console window is attached (closing
// it stops the program too), otherwise None. Asked once, at the start.
StopWay WayToStop();

// A terminal's size in character cells; 0 where it is not known.
struct TerminalSize {
    int columns = 0;
    int rows = 0;
    bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal behind standard output: {0, 0} when it is none or
// does not say. Cheap enough to ask at every redraw. Linux: asked of the
// terminal again only after it said its size changed (SIGWINCH, noted by a
// handler the first call installs); Windows: the console window's size, asked
// at each call.
TerminalSize StandardOutputSize();

}  // namespace platform
