// The program's terminal on Linux: descriptor 0, isatty and TIOCGWINSZ on
// descriptor 1, SIGWINCH for a change of its size, /dev/tty for whether a
// Ctrl+C reaches the program.
#include "platform/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

// Set by the signal handler, taken by StandardOutputSize: a lock-free atomic
// is all a handler may touch.
std::atomic<bool> g_sizeChanged{true};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void NoteSizeChange(int) { g_sizeChanged.store(true, std::memory_order_relaxed); }

std::once_flag g_handlerInstalled;
std::mutex g_sizeLock;
TerminalSize g_size;  // as asked last; guarded by g_sizeLock

}  // namespace

InputHandle StandardInput() { return InputHandle{STDIN_FILENO}; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

namespace {

// A signal the program was started with ignored (nohup, a background job of a
// shell without job control) stays ignored: it stops nothing.
bool Ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

StopWay WayToStop() {
    const StopWay otherwise = Ignored(SIGTERM) ? StopWay::None : StopWay::Signal;
    if (Ignored(SIGINT)) return otherwise;
    // The terminal whose Ctrl+C sends SIGINT to its foreground process group,
    // whatever standard input is (a tool run with `< /dev/null` still gets it).
    const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return otherwise;
    const bool foreground = tcgetpgrp(terminal) == getpgrp();
    close(terminal);
    return foreground ? StopWay::CtrlC : otherwise;
}

TerminalSize StandardOutputSize() {
    std::call_once(g_handlerInstalled, [] {
        struct sigaction action {};
        action.sa_handler = NoteSizeChange;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // no system call of another thread fails for it
        sigaction(SIGWINCH, &action, nullptr);
    });
    std::lock_guard<std::mutex> lock(g_sizeLock);
    if (g_sizeChanged.exchange(false, std::memory_order_relaxed)) {
        struct winsize size {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
            g_size = TerminalSize{size.ws_col, size.ws_row};
        } else {
            g_size = TerminalSize{};
        }
    }
    return g_size;
}

}  // namespace platform
