/*
 * Protects one update pass from being cut short. PassStarted routes the stop signals to the front
 * end, which notes each one instead of ending the program, and then takes the sleep guard.
 * PassEnded releases the guard and gives the signals their usual effect back. Signals still
 * pending at that point reach NoteHeldSignal and are shown by the front end after its loop.
 */
#include "app/cli/PassProtection.h"

#include "app/cli/SignalWatcher.h"
#include "app/cli/TerminalFrontEnd.h"
#include "platform/Text.h"

bool SystemSleepGuard::Acquire(std::wstring* reason) {
    return m_inhibitor.Acquire(platform::SleepInhibitor::kDefaultWho, platform::SleepInhibitor::kDefaultWhy, reason);
}

PassProtection::PassProtection(SignalWatcher* signals, IPassSleepGuard& sleepGuard, TerminalFrontEnd& frontEnd,
                               std::ostream& err)
    : m_signals(signals), m_sleepGuard(sleepGuard), m_frontEnd(frontEnd), m_err(err) {}

void PassProtection::PassStarted() {
    // Signals first: the inhibitor request may take up to two seconds.
    if (m_signals != nullptr) m_signals->Intercept([this](int signal) { m_frontEnd.NoteHeldSignal(signal); });
    std::wstring reason;
    // A guard that cannot be had does not stop the pass. One note goes to err, with a placeholder
    // text when the guard gave no reason.
    if (!m_sleepGuard.Acquire(&reason)) {
        m_err << "Note: the machine is not kept awake during the update ("
              << platform::ToUtf8(reason.empty() ? std::wstring(L"no reason given") : reason) << ")\n"
              << std::flush;
    }
}

void PassProtection::PassEnded() {
    m_sleepGuard.Release();
    if (m_signals != nullptr) m_signals->StopIntercepting();
}
