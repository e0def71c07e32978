// The program's terminal on Windows: the standard input handle, and a console
// behind the standard output handle.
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
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace platform
