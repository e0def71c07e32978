// Which of a stage's progress reports become stage-progress events: a stage
// reports every packet (thousands a stage), a reader wants a few a second.
// Always the start, the end and the report that reaches the stage's total;
// between them at most one per kStageProgressIntervalMs of the pass's clock.
#pragma once

#include <cstdint>

constexpr uint32_t kStageProgressIntervalMs = 250;  // at most about 4 a second per box

class StageThrottle {
public:
    // A report of IUpdatePassObserver::OnStageProgress at tick `nowMs`: true
    // when it is to be told.
    bool Take(int32_t state, int32_t value, uint32_t nowMs);

private:
    int64_t m_total = 0;
    uint32_t m_lastMs = 0;
    bool m_reachedTotal = false;
};
