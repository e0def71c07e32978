// What keeps an update pass from being cut short, both hung on the pass's own
// reports (UpdatePassObserver.h), on the pass's thread:
//  - PassSleepGuard: the machine is kept awake from the pass's start to its
//    end (the dialog and --cli);
//  - PassSignalHold: the stop signals are held (each one noted on the
//    terminal) only while requests change the box; before and after, they
//    end the tool as usual (--cli).
#pragma once

#include <functional>
#include <mutex>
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

// Holds the guard from the pass's start to its end. A guard that cannot be
// had does not stop the pass; it is said once in a run (however many passes
// it holds), as one "Note:" line, when a box is about to be changed - not
// before (a pass that finds no box, or finds it up to date, leaves the
// machine free to sleep anyway).
class PassSleepGuard final : public IUpdatePassObserver {
public:
    // `say` takes the note's line, without its line feed; from the pass's
    // thread (any pass's, with several at once).
    PassSleepGuard(IPassSleepGuard& sleepGuard, std::function<void(const std::string& line)> say)
        : m_sleepGuard(sleepGuard), m_say(std::move(say)) {}
    // The note on `err` (one pass at a time).
    PassSleepGuard(IPassSleepGuard& sleepGuard, std::ostream& err)
        : PassSleepGuard(sleepGuard, [&err](const std::string& line) { err << line << "\n"
                                                                           << std::flush; }) {}

    void OnPassStarted() override;
    void OnChangesStarting() override;
    void OnPassEnded() override { m_sleepGuard.Release(); }

    // "Note: the machine may sleep during the update: <reason>", `reason`
    // as the guard gave it.
    static std::string NoteLine(const std::wstring& reason);

private:
    IPassSleepGuard& m_sleepGuard;
    std::function<void(const std::string&)> m_say;
    std::mutex m_lock;       // guards the two below
    std::wstring m_failure;  // why the guard is not held; empty: it is
    bool m_noted = false;    // the note has been said in this run
};

class PassSignalHold final : public IUpdatePassObserver {
public:
    // `stopSource` null: the stop signals are not watched (the watcher could not
    // start) and keep their usual effect. `noteHeld` gets each held signal.
    PassSignalHold(platform::StopSource* stopSource, std::function<void(int signal)> noteHeld)
        : m_signals(stopSource), m_noteHeld(std::move(noteHeld)) {}

    void OnChangesStarting() override;
    // Hands the signals that came meanwhile to `noteHeld` first.
    void OnChangesEnded() override;

private:
    platform::StopSource* m_signals;
    std::function<void(int)> m_noteHeld;
};
