#include "app/pass/PassProtection.h"

#include "platform/StopSource.h"
#include "platform/Text.h"

bool SystemSleepGuard::Acquire(std::wstring* reason) {
    return m_inhibitor.Acquire(platform::SleepInhibitor::kDefaultWho, platform::SleepInhibitor::kDefaultWhy, reason);
}

void PassSleepGuard::OnPassStarted() {
    std::wstring reason;
    if (!m_sleepGuard.Acquire(&reason)) {
        m_err << "Note: the machine is not kept awake during the update ("
              << platform::ToUtf8(reason.empty() ? std::wstring(L"no reason given") : reason) << ")\n"
              << std::flush;
    }
}

void PassSignalHold::OnChangesStarting() {
    if (m_signals != nullptr) m_signals->Intercept(m_noteHeld);
}

void PassSignalHold::OnChangesEnded() {
    if (m_signals != nullptr) m_signals->StopIntercepting();
}
