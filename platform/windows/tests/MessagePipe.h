// A message-mode named pipe, both ends opened overlapped, standing in for a
// HID interface where wine's virtual devices cannot serve: it delivers one
// whole message per read, cancels an overlapped transfer under CancelIoEx as
// the HID class driver does, and - with its buffer full and nobody reading -
// holds a write pending as a box that takes no output report does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/OverlappedHidHandle.h"
#include "platform/windows/WindowsApi.h"

namespace platform::windows::test {

struct PipePair {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
};

inline PipePair MakePipe() {
    static std::atomic<int> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\zemk-hid-handle-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++);
    PipePair pipe;
    pipe.server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (pipe.server == INVALID_HANDLE_VALUE) return pipe;
    pipe.client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe.client != INVALID_HANDLE_VALUE) {
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe.client, &mode, nullptr, nullptr);
    }
    return pipe;
}

// Writes one message on an overlapped pipe end and waits for it to be taken.
inline bool SendMessageBytes(HANDLE end, const std::vector<uint8_t>& bytes) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    BOOL ok = WriteFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(end, &overlapped, &written, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok && written == bytes.size();
}

// One message from an overlapped pipe end; empty when none came within
// `limitMs` (the read is then cancelled and waited for).
inline std::vector<uint8_t> ReceiveMessageBytes(HANDLE end, DWORD limitMs = INFINITE) {
    std::vector<uint8_t> bytes(256);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    BOOL ok = ReadFile(end, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, limitMs) != WAIT_OBJECT_0) CancelIoEx(end, &overlapped);
        ok = TRUE;
    }
    if (ok) ok = GetOverlappedResult(end, &overlapped, &got, TRUE);
    CloseHandle(overlapped.hEvent);
    bytes.resize(ok ? got : 0);
    return bytes;
}

// The bytes waiting in a pipe end; 0 also when they cannot be told.
inline DWORD BytesWaiting(HANDLE end) {
    DWORD available = 0;
    if (!PeekNamedPipe(end, nullptr, 0, nullptr, &available, nullptr)) return 0;
    return available;
}

// Fills the buffer of the pipe behind `client` with messages of `report`
// (through a second handle on it, closed again) until the next write stays
// pending: from then on nobody takes a write until the server end reads.
// Returns the number of messages written; 0 when the buffer never filled.
inline size_t FillPipe(HANDLE client, const std::vector<uint8_t>& report) {
    constexpr size_t kMostMessages = 100000;
    HANDLE second = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), client, GetCurrentProcess(), &second, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return 0;
    }
    OverlappedWriteBounds bounds;
    bounds.completeMs = 50;  // a write that waits this long waits for a reader
    std::wstring reason;
    std::shared_ptr<OverlappedHidHandle> filler =
        OverlappedHidHandle::Create(second, HidAccess::Write, &reason, bounds);
    if (!filler) return 0;
    size_t written = 0;
    while (written < kMostMessages && filler->Write(report.data(), report.size())) ++written;
    return written < kMostMessages ? written : 0;
}

}  // namespace platform::windows::test
