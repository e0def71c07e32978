/*
 * Serializes log saves into a shared file name. A save takes the name's turn, waiting on the clock
 * up to the limit, then saves, then frees the turn and wakes the other waiters.
 */
#include "app/fleet/LogSaveTurns.h"

#include <mutex>

#include "log/LogFileName.h"
#include "platform/Clock.h"

SaveLogResult LogSaveTurns::Save(CDevice& box) {
    const CString fileName = SafeLogFileName(box.GetLogName(), box.GetSerialNumber());
    const bool turn = TakeTurn(fileName);
    SaveLogResult result = box.SaveLogWithResult();
    // Only a turn actually taken is ended. After a timed-out wait the other save still owns the
    // name, and erasing it here would let a third save in.
    if (turn) EndTurn(fileName);
    return result;
}

bool LogSaveTurns::TakeTurn(const CString& fileName) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    if (!clock.Wait(
            lock, [&] { return m_busy.count(fileName) == 0; }, m_waitLimitMs))
        return false;
    m_busy.insert(fileName);
    return true;
}

void LogSaveTurns::EndTurn(const CString& fileName) {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_busy.erase(fileName);
    clock.NotifyAll();
}
