// How the update worker waits for work between passes, and how the UI thread
// wakes it or asks it to stop. Built on the current clock's Wait, so a test's
// virtual clock sees the worker waiting.
//
// A press of Update wakes the worker only while it waits for work; a press
// while it pauses or runs a pass is not remembered, since a remembered press
// would repeat a pass that may already have succeeded. A stop request is
// remembered: it ends a wait for work at once, cuts the 500 ms pause before
// a pass short, and makes the worker end after the pass in progress.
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
    void PassFinishing();
    void WorkerEnded();

    // --- UI side ---
    // Wakes a worker that waits for work; at any other moment does nothing.
    void Wake();
    // Sets the stop flag with an atomic exchange (sticky) and wakes the
    // worker from any wait.
    void RequestStop();
    bool StopRequested();
    Phase GetPhase();

private:
    void SetPhase(Phase phase);

    // Changed only with the current clock's Mutex() held.
    Phase m_phase = Phase::Waiting;
    bool m_woken = false;
    std::atomic<int32_t>& m_stop;
};
