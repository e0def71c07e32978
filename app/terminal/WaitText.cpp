/*
 * Turns a wait report or a pass's length into one line of text: the progress overload picks the
 * running or the ended wording by the report's state, and the helpers turn milliseconds into whole
 * seconds.
 */
#include "app/terminal/WaitText.h"

namespace {

constexpr uint32_t kMsPerSecond = 1000;

std::string SecondsDown(uint32_t ms) { return std::to_string(ms / kMsPerSecond) + " s"; }
// Widened to 64 bits so that adding 999 cannot wrap near the top of uint32_t; 1000 ms gives 1 s,
// 1001 ms gives 2 s.
std::string SecondsUp(uint32_t ms) { return std::to_string((uint64_t{ms} + kMsPerSecond - 1) / kMsPerSecond) + " s"; }

const char* ModeOf(BoxWaitKind kind) { return kind == BoxWaitKind::ReturnAsLoader ? "loader" : "main program"; }

}  // namespace

std::string WaitText(BoxWaitKind kind, uint32_t elapsedMs, uint32_t boundMs) {
    const std::string what = kind == BoxWaitKind::Restart
                                 ? std::string("waiting for the box to restart")
                                 : std::string("waiting for the box to come back as ") + ModeOf(kind);
    return what + ": " + SecondsDown(elapsedMs) + " of " + SecondsUp(boundMs);
}

std::string WaitEndText(BoxWaitKind kind, uint32_t elapsedMs, uint32_t boundMs, bool back) {
    // A restart wait ends the same way whether or not `back` is set.
    if (kind == BoxWaitKind::Restart) return "waited " + SecondsDown(elapsedMs) + " for the box to restart";
    if (back) return std::string("the box is back as ") + ModeOf(kind) + " after " + SecondsDown(elapsedMs);
    return std::string("the box did not come back as ") + ModeOf(kind) + " within " + SecondsUp(boundMs);
}

std::string WaitText(const BoxWaitProgress& progress) {
    if (progress.state == BoxWaitState::Ended) {
        return WaitEndText(progress.kind, progress.elapsedMs, progress.boundMs, progress.back);
    }
    return WaitText(progress.kind, progress.elapsedMs, progress.boundMs);
}

std::string PassTimeText(uint32_t elapsedMs) {
    // Adding half a second rounds to the nearest second: 41499 ms gives 41 s, 41500 ms gives 42 s.
    return "Pass time: " + std::to_string((uint64_t{elapsedMs} + kMsPerSecond / 2) / kMsPerSecond) + " s";
}
