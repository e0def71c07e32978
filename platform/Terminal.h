// The program's terminal: where it reads lines from, and whether its output
// is a terminal (then progress is a bar redrawn in place).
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

}  // namespace platform
