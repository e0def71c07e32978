/*
 * Reads input reports from one opened HID path on a background thread that is registered with the
 * platform clock, so a test can wait for them with a virtual-time bound. Run copies each report
 * into a list under the clock's mutex and wakes waiters. Next and Ended wait on that same mutex
 * with a timeout: Next hands out reports in arrival order, and Ended turns true once the read loop
 * stops. Close must end the blocked read before it joins.
 */
#include "sim/tests/BusListener.h"

namespace sim::test {

BusListener::BusListener(const std::wstring& path, size_t inputReportLength) : m_length(inputReportLength) {
    // On failure m_handle stays null, so no thread is started, Opened() is false and Close only
    // tries the join.
    m_handle = platform::CurrentHidBackend().Open(path, platform::HidAccess::Read, nullptr);
    if (!m_handle) return;
    platform::CurrentClock().AddThread();
    m_thread = std::thread([this] { Run(); });
}

BusListener::~BusListener() { Close(); }

void BusListener::Close() {
    // Closing the handle makes the pending Read return false, which ends Run's loop so the join
    // below can finish.
    if (m_handle) m_handle->Close();
    if (m_thread.joinable()) m_thread.join();
}

void BusListener::Run() {
    platform::ClockThreadExit participation;
    // The buffer is reused for every read; push_back stores a copy, so earlier reports are not
    // overwritten.
    Report buffer(m_length);
    while (m_handle->Read(buffer.data(), buffer.size())) {
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        m_reports.push_back(buffer);
        clock.NotifyAll();
    }
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_ended = true;
    clock.NotifyAll();
}

std::optional<Report> BusListener::Next(uint32_t timeoutMs) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    const std::function<bool()> ready = [this] { return m_reports.size() > m_taken; };
    if (!clock.Wait(lock, ready, timeoutMs)) return std::nullopt;
    // Reports stay in m_reports; m_taken moves on so each one is handed out exactly once.
    return m_reports[m_taken++];
}

bool BusListener::Ended(uint32_t timeoutMs) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    const std::function<bool()> ready = [this] { return m_ended; };
    return clock.Wait(lock, ready, timeoutMs);
}

}  // namespace sim::test
