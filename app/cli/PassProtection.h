// What keeps a --cli update pass from being cut short: from its start to its
// end the stop signals are held (each one noted on the terminal) and the
// machine is kept awake.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "app/cli/PassObserver.h"
#include "platform/SleepInhibitor.h"

class SignalWatcher;
class TerminalFrontEnd;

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

class PassProtection final : public IPassObserver {
public:
    // `signals` null: the stop signals are not watched (the watcher could not
    // start); the machine is still kept awake. A guard that cannot be had is
    // reported as one line on `err` and the pass goes on.
    PassProtection(SignalWatcher* signals, IPassSleepGuard& sleepGuard, TerminalFrontEnd& frontEnd,
                   std::ostream& err);

    void PassStarted() override;
    void PassEnded() override;

private:
    SignalWatcher* m_signals;
    IPassSleepGuard& m_sleepGuard;
    TerminalFrontEnd& m_frontEnd;
    std::ostream& m_err;
};
