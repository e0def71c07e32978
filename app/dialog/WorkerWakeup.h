// How the update worker waits for work between passes, and how the UI thread
// wakes it or asks it to stop. Built on the current clock's Wait, so a test's
// virtual clock sees the worker waiting.
//
// A press of Update wakes the worker only while it waits for work, or once
// the pass before has posted its final state and the UI has handled that
// state (the worker may not be back at its wait yet). Any other press - while
// it pauses or runs a pass, or one the UI handled before the last pass's
// final state - is not remembered, since it could repeat a pass that may
// already have succeeded. A stop request is remembered: it ends a wait for
// work at once, cuts the 500 ms pause before a pass short, and makes the
// worker end after the pass in progress.
#pragma once

#include <atomic>
#include <cstdint>

class WorkerWakeup {
public:
    // `stop` is the dialog's stop flag; set only through RequestStop.
    explicit WorkerWakeup(std::atomic<int32_t>& stop) : m_stop(stop) {}

    enum class Phase {
        Waiting,    // waiting for work (also before the thread first runs)
        Pausing,    // the pause before a pass
        Running,    // a pass runs; it cannot be cut short
        Finishing,  // the pass has posted its final state and returns
        Ended,      // the worker's routine has returned
    };

    // --- worker side ---
    // Waits for a wake-up. True: run a pass. False: stop requested; end.
    bool WaitForWork();
    // The pause before a pass (`ms` milliseconds). True: the pass starts
    // (phase Running). False: a stop request came first; end without a pass.
    bool PauseBeforePass(uint32_t ms);
    // The pass is about to post its final state; nothing of it remains to run.
    // Counts the pass as finished.
    void PassFinishing();
    void WorkerEnded();

    // --- UI side ---
    // Wakes the worker for one pass when it waits for work (or is on its way
    // back) and `passesSeen`, the number of final states the UI has handled,
    // equals the number of passes finished; at any other moment does nothing.
    void Wake(uint32_t passesSeen);
    // Sets the stop flag with an atomic exchange (sticky) and wakes the
    // worker from any wait.
    void RequestStop();
    bool StopRequested();
    // Waits, through the clock, until the worker's routine has returned, so
    // that a test's virtual clock sees this thread waiting too. Call only
    // after RequestStop, and only when a worker thread exists.
    void WaitForEnd();
    Phase GetPhase();

private:
    void SetPhase(Phase phase);

    // Changed only with the current clock's Mutex() held.
    Phase m_phase = Phase::Waiting;
    bool m_woken = false;
    uint32_t m_passesFinished = 0;
    std::atomic<int32_t>& m_stop;
};
