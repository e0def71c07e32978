// The program's terminal on Linux: descriptor 0, isatty on descriptor 1.
#include "platform/Terminal.h"

#include <unistd.h>

namespace platform {

InputHandle StandardInput() { return InputHandle{STDIN_FILENO}; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace platform
