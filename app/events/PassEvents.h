// One box's pass told as events (EventStream.h), as an observer of the pass
// (app/pass/UpdatePassObserver.h) on the pass's own thread:
//   pass-started
//   status          text: the status text exactly as the pass says it
//   stage-progress  stage, state (started, running, succeeded, failed),
//                   bytes, total, percent; throttled (StageThrottle.h)
//   block-retried   stage, block, blocks, attempt (the one that failed), reason
//   wait-started / wait-progress / wait-ended
//                   awaited (restart, loader, main program), seconds,
//                   boundSeconds, text (WaitText.h's words); wait-ended also
//                   how (pause over, back, not back)
// The outcome comes from the caller once the pass's log is saved
// (RunEvents.h's EmitOutcome); for a caller without a record of its own
// (the single --cli pass), Record() holds what the pass told.
#pragma once

#include <functional>
#include <optional>

#include "app/events/EventStream.h"
#include "app/events/StageThrottle.h"
#include "app/pass/UpdatePassObserver.h"
#include "app/terminal/BoxPassRecord.h"

class PassEvents final : public IUpdatePassObserver {
public:
    // `box` names the box of each event, asked at each (a pass may find its
    // box only after it started); none: the events name no box.
    PassEvents(EventStream& events, std::function<std::optional<EventBox>()> box);

    void OnPassStarted() override;
    void OnPassEnded() override;
    void OnStatusText(const CString& text) override;
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override;
    void OnBlockRetried(PassStage stage, const BoxFailure& why) override;
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override;
    void OnVersionAnswer(uint32_t version) override;
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override;
    void OnPassOutcome(const PassOutcome& outcome) override;

    // What the pass told of its box and its result (after the pass).
    const BoxPassRecord& Record() const { return m_record; }

private:
    void Emit(const char* event, const JsonFields& fields = {});

    EventStream& m_events;
    std::function<std::optional<EventBox>()> m_box;
    StageThrottle m_throttle;
    std::optional<uint32_t> m_waitSecond;  // the whole second of the wait last told
    BoxPassRecord m_record;
};
