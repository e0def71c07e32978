#include "app/events/StageThrottle.h"

#include "device/IDeviceUpdateCB.h"

bool StageThrottle::Take(int32_t state, int32_t value, uint32_t nowMs) {
    if (state == update_progress::kStarted) {
        m_total = value;
        m_lastMs = nowMs;
        m_reachedTotal = false;
        return true;
    }
    if (state != update_progress::kRunning) return true;
    // The report that reaches the total, once (a block written again goes
    // back below it and may reach it again).
    if (value >= m_total && !m_reachedTotal) {
        m_reachedTotal = true;
        m_lastMs = nowMs;
        return true;
    }
    if (value < m_total) m_reachedTotal = false;
    if (static_cast<uint32_t>(nowMs - m_lastMs) < kStageProgressIntervalMs) return false;
    m_lastMs = nowMs;
    return true;
}
