// The words of a wait for the box and of a pass's time, in one place for
// every view of a pass in the terminal (the single-box pass's line, a row of
// a table of boxes):
//   "waiting for the box to restart: 4 s of 15 s"
//   "waiting for the box to come back as loader: 2 s of 60 s"
//   "the box is back as main program after 3 s"
//   "Pass time: 41 s"
// Elapsed times are whole seconds rounded down (a wait never looks further
// on than it is), bounds whole seconds rounded up.
#pragma once

#include <cstdint>
#include <string>

#include "device/BoxWaitObserver.h"

// A wait in progress.
std::string WaitText(BoxWaitKind kind, uint32_t elapsedMs, uint32_t boundMs);

// How a wait ended: the pause is over, or the box came back (`back`) or did
// not within its bound.
std::string WaitEndText(BoxWaitKind kind, uint32_t elapsedMs, uint32_t boundMs, bool back);

// WaitText while the wait runs (Started, Running), WaitEndText once it ended.
std::string WaitText(const BoxWaitProgress& progress);

// The whole pass's time, rounded to the nearest second.
std::string PassTimeText(uint32_t elapsedMs);
