/*
 * Worker and UI threads share the phase, the wake flag and the count of finished passes, guarded
 * by the current clock's mutex. Each change is followed by NotifyAll, so any thread in clock.Wait
 * checks its predicate again. The worker goes from Waiting to Pausing, Running and Finishing, then
 * back to Waiting, and ends in Ended. Wake sets the flag only in Waiting or Finishing. The stop
 * flag is checked by every worker wait.
 */
#include "app/dialog/WorkerWakeup.h"

#include "platform/Clock.h"

bool WorkerWakeup::WaitForWork() {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    m_phase = Phase::Waiting;
    clock.NotifyAll();
    const std::function<bool()> ready = [this] { return m_woken || m_stop.load() != 0; };
    clock.Wait(lock, ready, platform::kInfinite);
    // Clearing the flag here makes one accepted Wake give exactly one pass; a wake that comes
    // together with a stop is dropped, because stop is checked next.
    m_woken = false;
    if (m_stop.load() != 0) return false;
    m_phase = Phase::Pausing;
    clock.NotifyAll();
    return true;
}

bool WorkerWakeup::PauseBeforePass(uint32_t ms) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    const std::function<bool()> stopped = [this] { return m_stop.load() != 0; };
    // Per the header, a true result means the stop predicate held, so no pass starts; otherwise
    // the full pause ran out.
    if (clock.Wait(lock, stopped, ms)) return false;
    m_phase = Phase::Running;  // decided under the lock that a stop request takes too
    clock.NotifyAll();
    return true;
}

void WorkerWakeup::PassFinishing() {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_phase = Phase::Finishing;
    // The count rises before the final state is posted, so the UI can only reach it by handling
    // that post. After the first pass it is 1, and a press the UI handled while its count was
    // still 0 is ignored by Wake.
    ++m_passesFinished;
    clock.NotifyAll();
}

void WorkerWakeup::WorkerEnded() { SetPhase(Phase::Ended); }

void WorkerWakeup::Wake(uint32_t passesSeen) {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    if (m_phase != Phase::Waiting && m_phase != Phase::Finishing) return;
    // Example: the worker finished pass 2 but the UI has handled only 1 final state; passesSeen is
    // 1, not 2, so the press does nothing.
    if (passesSeen != m_passesFinished) return;  // a press from before the last final state
    m_woken = true;
    clock.NotifyAll();
}

void WorkerWakeup::RequestStop() {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_stop.exchange(1);
    clock.NotifyAll();
}

bool WorkerWakeup::StopRequested() { return m_stop.load() != 0; }

void WorkerWakeup::WaitForEnd() {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    const std::function<bool()> ended = [this] { return m_phase == Phase::Ended; };
    clock.Wait(lock, ended, platform::kInfinite);
}

WorkerWakeup::Phase WorkerWakeup::GetPhase() {
    std::lock_guard<std::mutex> lock(platform::CurrentClock().Mutex());
    return m_phase;
}

void WorkerWakeup::SetPhase(Phase phase) {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_phase = phase;
    clock.NotifyAll();
}
