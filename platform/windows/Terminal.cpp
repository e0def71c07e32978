// The program's terminal on Windows: the standard input handle, and a console
// behind the standard output handle that processes escape sequences
// (ConsoleEscapes.h turns that on for the console program's run), whose
// window gives the size (asked at each call: a console sends no signal when
// it is resized).
#include "platform/Terminal.h"

#include "platform/windows/WindowsApi.h"

namespace platform {

InputHandle StandardInput() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputHandle{};
    return InputHandle{reinterpret_cast<intptr_t>(input)};
}

bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

StopWay WayToStop() {
    // A console window hands its Ctrl+C and its closing to the program; a
    // program without one (started detached, or as a service) gets neither.
    return ::GetConsoleWindow() != nullptr ? StopWay::CtrlC : StopWay::None;
}

TerminalSize StandardOutputSize() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return TerminalSize{};
    return TerminalSize{info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace platform
