// What keeps an update pass from being cut short, both hung on the pass's own
// reports (UpdatePassObserver.h), on the pass's thread:
//  - PassSleepGuard: the machine is kept awake from the pass's start to its
//    end (the dialog and --cli);
//  - PassSignalHold: the stop signals are held (each one noted on the
//    terminal) only while requests change the box; before and after, they
//    end the tool as usual (--cli).
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "app/pass/UpdatePassObserver.h"
#include "platform/SleepInhibitor.h"

namespace platform {
class StopSource;
}

// Keeps the machine from sleeping while held.
class IPassSleepGuard {
public:
    virtual ~IPassSleepGuard() = default;
    // True: held until Release. False: the machine may sleep; `reason` says why.
    virtual bool Acquire(std::wstring* reason) = 0;
    virtual void Release() = 0;
};

// The system's guard: a logind "sleep:idle" inhibitor in "block" mode.
class SystemSleepGuard final : public IPassSleepGuard {
public:
    bool Acquire(std::wstring* reason) override;
    void Release() override { m_inhibitor.Release(); }

private:
    platform::SleepInhibitor m_inhibitor;
};

class PassSleepGuard final : public IUpdatePassObserver {
public:
    // A guard that cannot be had is reported as one "Note:" line on `err`
    // and the pass goes on.
    PassSleepGuard(IPassSleepGuard& sleepGuard, std::ostream& err) : m_sleepGuard(sleepGuard), m_err(err) {}

    void OnPassStarted() override;
    void OnPassEnded() override { m_sleepGuard.Release(); }

private:
    IPassSleepGuard& m_sleepGuard;
    std::ostream& m_err;
};

class PassSignalHold final : public IUpdatePassObserver {
public:
    // `signals` null: the stop signals are not watched (the watcher could not
    // start) and keep their usual effect. `noteHeld` gets each held signal.
    PassSignalHold(platform::StopSource* signals, std::function<void(int signal)> noteHeld)
        : m_signals(signals), m_noteHeld(std::move(noteHeld)) {}

    void OnChangesStarting() override;
    // Hands the signals that came meanwhile to `noteHeld` first.
    void OnChangesEnded() override;

private:
    platform::StopSource* m_signals;
    std::function<void(int)> m_noteHeld;
};
