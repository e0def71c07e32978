/*
 * Observes one box's pass. Each callback updates a BoxPassRecord, and most also emit an event
 * through the shared EventStream, naming the box the supplier function returns at that moment.
 * Stage progress goes into the record on every report but becomes an event only when StageThrottle
 * lets it through. Wait progress is emitted at the start, at the end, and at most once per whole
 * elapsed second between them. Versions, release numbers, start and end times and the outcome only
 * fill the record.
 */
#include "app/events/PassEvents.h"

#include "app/pass/FailureReason.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/WaitText.h"
#include "device/IDeviceUpdateCB.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

const char* AwaitedName(BoxWaitKind kind) {
    switch (kind) {
        case BoxWaitKind::Restart:
            return "restart";
        case BoxWaitKind::ReturnAsLoader:
            return "loader";
        case BoxWaitKind::ReturnAsMainProgram:
            break;
    }
    // Reached for ReturnAsMainProgram and for any value outside the listed ones.
    return "main program";
}

const char* StateName(int32_t state, int32_t value) {
    if (state == update_progress::kStarted) return "started";
    if (state == update_progress::kRunning) return "running";
    // Any state other than started or running is an end, and its value tells success from failure.
    return value == update_progress::kSucceeded ? "succeeded" : "failed";
}

}  // namespace

PassEvents::PassEvents(EventStream& events, std::function<std::optional<EventBox>()> box)
    : m_events(events), m_box(std::move(box)) {}

void PassEvents::Emit(const char* event, const JsonFields& fields) {
    // Kept in a local so the pointer handed to the stream stays valid through the call.
    const std::optional<EventBox> box = m_box();
    m_events.Emit(event, box ? &*box : nullptr, fields);
}

void PassEvents::OnPassStarted() {
    m_record.startTick = platform::GetTickCount();
    m_record.startTime = platform::CurrentClock().GetLocalTime();
    Emit("pass-started");
}

void PassEvents::OnPassEnded() {
    m_record.endTick = platform::GetTickCount();
    m_record.endTime = platform::CurrentClock().GetLocalTime();
}

void PassEvents::OnStatusText(const CString& text) {
    Emit("status", JsonFields().Text("text", platform::ToUtf8(text)));
}

void PassEvents::OnStageProgress(PassStage stage, int32_t state, int32_t value) {
    // The record is updated before throttling, so it holds the latest position even for reports
    // that are not emitted.
    if (state == update_progress::kStarted) {
        m_record.total = value;
        m_record.position = 0;
    } else if (state == update_progress::kRunning) {
        m_record.position = value;
    } else if (value == update_progress::kSucceeded) {
        // A failed end leaves the position where the last running report put it.
        m_record.position = m_record.total;
    }
    if (!m_throttle.Take(state, value, platform::GetTickCount())) return;
    const int64_t total = m_record.total;
    const int64_t bytes = m_record.position;
    // Example: total 4096 and bytes 1024 give 25. With no total, an end shows 100 and anything
    // else shows 0.
    const int64_t percent = total > 0 ? bytes * 100 / total : (state == update_progress::kEnded ? 100 : 0);
    JsonFields fields;
    fields.Text("stage", StageName(stage))
        .Text("state", StateName(state, value))
        .Number("bytes", bytes)
        .Number("total", total)
        .Number("percent", percent);
    Emit("stage-progress", fields);
}

void PassEvents::OnBlockRetried(PassStage stage, const BoxFailure& why) {
    JsonFields fields;
    fields.Text("stage", StageName(stage))
        .Number("block", why.block)
        .Number("blocks", why.blocks)
        .Number("attempt", why.attempt)
        .TextOrNull("reason", ExplainFailure(PassOutcome::StageFailed(stage, why)).reason);
    Emit("block-retried", fields);
}

void PassEvents::OnBoxWaitProgress(const BoxWaitProgress& progress) {
    // Truncated: 1900 ms is second 1.
    const uint32_t second = progress.elapsedMs / 1000;
    const char* event = "wait-progress";
    if (progress.state == BoxWaitState::Started) {
        event = "wait-started";
    } else if (progress.state == BoxWaitState::Ended) {
        event = "wait-ended";
    } else if (m_waitSecond == second) {
        return;  // the return is polled more often than each second: one a second
    }
    // Cleared after an end so the next wait is not compared with this one's last second.
    m_waitSecond = progress.state == BoxWaitState::Ended ? std::optional<uint32_t>() : second;
    JsonFields fields;
    fields.Text("awaited", AwaitedName(progress.kind))
        .Seconds("seconds", progress.elapsedMs / 1000.0)
        .Seconds("boundSeconds", progress.boundMs / 1000.0)
        .Text("text", WaitText(progress));
    if (progress.state == BoxWaitState::Ended) {
        // A restart wait is a pause, so its end is "pause over" whether or not the box came back.
        const bool pause = progress.kind == BoxWaitKind::Restart;
        fields.Text("how", pause ? "pause over" : (progress.back ? "back" : "not back"));
    }
    Emit(event, fields);
}

void PassEvents::OnVersionAnswer(uint32_t version) {
    // The first answer becomes versionBefore, and every answer overwrites versionAfter.
    if (!m_record.versionBefore) m_record.versionBefore = version;
    m_record.versionAfter = version;
}

void PassEvents::OnReleaseNumber(bool beforeChanges, const BoxRelease* release) {
    std::optional<BoxRelease>& kept = beforeChanges ? m_record.releaseBefore : m_record.releaseAfter;
    // Reset first, so a report without a release clears any value kept earlier.
    kept.reset();
    if (release != nullptr) kept = *release;
}

void PassEvents::OnPassOutcome(const PassOutcome& outcome) {
    using Kind = PassOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Succeeded:
            m_record.result = BoxPassRecord::Result::Succeeded;
            break;
        case Kind::UpToDate:
            m_record.result = BoxPassRecord::Result::UpToDate;
            break;
        case Kind::Stopped:
            m_record.result = BoxPassRecord::Result::Stopped;
            break;
        // Only a failed stage fills the failed stage, the reason and the next step.
        case Kind::StageFailed: {
            m_record.result = BoxPassRecord::Result::Failed;
            m_record.failedStage = StageName(outcome.failedStage);
            const FailureExplanation why = ExplainFailure(outcome);
            m_record.failureReason = why.reason;
            m_record.nextStep = why.nextStep;
            break;
        }
        case Kind::NotOpened:
            m_record.result = BoxPassRecord::Result::NotOpened;
            break;
    }
}
