/*
 * Turns on escape processing for the console behind standard output for the lifetime of a
 * ConsoleEscapes object. The constructor reads the mode, sets the flag only if it is missing, and
 * reads it back to decide Processed. The destructor restores the saved mode only when the
 * constructor changed it. StandardOutputConsoleMode supplies the real console calls, and a test
 * can pass its own.
 */
#include "platform/windows/ConsoleEscapes.h"

#include <utility>

#include "platform/windows/WindowsApi.h"

namespace platform {

ConsoleModeAccess StandardOutputConsoleMode() {
    ConsoleModeAccess access;
    access.get = [](uint32_t& mode) {
        DWORD current = 0;
        // GetConsoleMode fails when standard output is no console, so get returns false.
        if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &current) == 0) return false;
        mode = current;
        return true;
    };
    access.set = [](uint32_t mode) { return ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), mode) != 0; };
    return access;
}

ConsoleEscapes::ConsoleEscapes(ConsoleModeAccess access) : m_access(std::move(access)) {
    uint32_t mode = 0;
    if (!m_access.get(mode)) return;
    // The flag is already on: it is processed, and nothing needs restoring.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        m_processed = true;
        return;
    }
    if (!m_access.set(mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    m_previous = mode;
    m_restore = true;
    // A console that takes the flag without knowing it does not keep it.
    uint32_t now = 0;
    // m_restore stays true even when the read-back shows the flag dropped, so the destructor still
    // writes the earlier mode back.
    m_processed = m_access.get(now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

ConsoleEscapes::~ConsoleEscapes() {
    if (m_restore) m_access.set(m_previous);
}

}  // namespace platform
