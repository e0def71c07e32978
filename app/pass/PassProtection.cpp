/*
 * Takes the sleep guard at each pass start and keeps its failure reason under a lock. That reason
 * is said once per run when changes begin. The signal hold turns stop-signal interception on and
 * off around the changes.
 */
#include "app/pass/PassProtection.h"

#include "platform/StopSource.h"
#include "platform/Text.h"

bool SystemSleepGuard::Acquire(std::wstring* reason) {
    return m_inhibitor.Acquire(platform::SleepInhibitor::kDefaultWho, platform::SleepInhibitor::kDefaultWhy, reason);
}

void PassSleepGuard::OnPassStarted() {
    std::wstring reason;
    const bool held = m_sleepGuard.Acquire(&reason);
    const std::lock_guard<std::mutex> lock(m_lock);
    // Empty means held, so a refusal without a reason gets a fixed text to keep it non-empty.
    m_failure = held ? std::wstring() : (reason.empty() ? std::wstring(L"the system gave no reason") : reason);
}

void PassSleepGuard::OnChangesStarting() {
    std::wstring failure;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_failure.empty() || m_noted) return;
        m_noted = true;
        failure = m_failure;
    }
    // m_say runs outside the lock but after m_noted is set, so another pass cannot repeat the
    // note.
    m_say(NoteLine(failure));
}

std::string PassSleepGuard::NoteLine(const std::wstring& reason) {
    return "Note: the machine may sleep during the update: " + platform::ToUtf8(reason);
}

void PassSignalHold::OnChangesStarting() {
    if (m_signals != nullptr) m_signals->Intercept(m_noteHeld);
}

void PassSignalHold::OnChangesEnded() {
    if (m_signals != nullptr) m_signals->StopIntercepting();
}
