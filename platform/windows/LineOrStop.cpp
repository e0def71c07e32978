// "Wait for a line or a stop" on Windows. A stop request is a manual-reset
// event. What a line is depends on the input:
//  - a console: wait on the console handle and the event together; the
//    console's input records are taken off until Enter is pressed;
//  - a pipe: Windows cannot wait on an anonymous pipe, so the pipe is peeked
//    every kPipePollMs while waiting on the event; its end (the writer closed
//    it) ends the wait too;
//  - a file or a device such as NUL: there is a line, or the end, at once.
#include "platform/LineOrStop.h"

#include "platform/windows/WindowsApi.h"

namespace platform {

namespace {

constexpr DWORD kPipePollMs = 50;

// Takes the console's pending input records; true once one was Enter pressed.
bool TakeConsoleInput(HANDLE console) {
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!::ReadConsoleInputW(console, records, 16, &count)) return true;  // a failed console ends the wait
    for (DWORD i = 0; i < count; ++i) {
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown &&
            records[i].Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
            return true;
        }
    }
    return false;
}

void WaitOnConsole(HANDLE console, HANDLE stop) {
    const HANDLE handles[2] = {stop, console};
    const DWORD first = stop != nullptr ? 0 : 1;
    for (;;) {
        const DWORD result = ::WaitForMultipleObjects(2 - first, handles + first, FALSE, INFINITE);
        if (result != WAIT_OBJECT_0 + (1 - first)) return;  // the stop, or a failed wait
        if (TakeConsoleInput(console)) return;
    }
}

void TakeBytes(HANDLE input, DWORD available) {
    char line[256];
    DWORD read = 0;
    (void)::ReadFile(input, line, available < sizeof line ? available : sizeof line, &read, nullptr);
}

void WaitOnPipe(HANDLE pipe, HANDLE stop) {
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;  // the pipe's end
        if (available > 0) {
            TakeBytes(pipe, available);
            return;
        }
        if (stop != nullptr) {
            if (::WaitForSingleObject(stop, kPipePollMs) != WAIT_TIMEOUT) return;
        } else {
            ::Sleep(kPipePollMs);
        }
    }
}

}  // namespace

struct StopRequest::State {
    HANDLE event = nullptr;  // null when none could be made (then the request is never seen)
};

StopRequest::StopRequest() : m_state(std::make_unique<State>()) {
    m_state->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

StopRequest::~StopRequest() {
    if (m_state->event != nullptr) ::CloseHandle(m_state->event);
}

void StopRequest::Raise() {
    if (m_state->event != nullptr) ::SetEvent(m_state->event);
}

void WaitForLineOrStop(InputHandle input, const StopRequest* stop) {
    const HANDLE in = input.native == InputHandle::kNoInput ? nullptr : reinterpret_cast<HANDLE>(input.native);
    const HANDLE stopEvent = stop != nullptr ? stop->m_state->event : nullptr;
    if (in == nullptr) {
        if (stopEvent != nullptr) ::WaitForSingleObject(stopEvent, INFINITE);
        return;  // with neither, nothing could ever end the wait
    }
    DWORD mode = 0;
    if (::GetConsoleMode(in, &mode)) {
        WaitOnConsole(in, stopEvent);
        return;
    }
    if (::GetFileType(in) == FILE_TYPE_PIPE) {
        WaitOnPipe(in, stopEvent);
        return;
    }
    TakeBytes(in, 256);  // a file or a device: a line or the end is there now
}

}  // namespace platform
