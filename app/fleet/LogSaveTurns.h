// Boxes that share a log file name (twins with one serial number, boxes
// without one) save their logs into that file in turn: a save waits for
// another box's save into the same file, for a bounded time, instead of
// failing on the file's exclusive lock. The wait is on the process's clock.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "device/Device.h"

// How long a save waits for the file's turn; after that it tries anyway (and
// fails, if the other save still holds the file, with the file's reason).
constexpr uint32_t kLogSaveTurnWaitMs = 20000;

class LogSaveTurns {
public:
    explicit LogSaveTurns(uint32_t waitLimitMs = kLogSaveTurnWaitMs) : m_waitLimitMs(waitLimitMs) {}

    // Saves the box's log (CDevice::SaveLogWithResult) in its file's turn.
    SaveLogResult Save(CDevice& box);

    // The turn of the file `fileName`: true when taken within the limit, false
    // when another save held it all along (then nothing is taken).
    bool TakeTurn(const CString& fileName);
    void EndTurn(const CString& fileName);

private:
    const uint32_t m_waitLimitMs;
    std::set<CString> m_busy;  // guarded by the clock's Mutex()
};
