// The events that frame a run and end a box's pass, the same for every mode
// (EventStream.h):
//   run-started  tool, toolVersion, mode, targetRelease, images, standInImages
//   outcome      result, failedStage, failureReason, nextStep, seconds,
//                mainProgramBefore/After, releaseBefore/After, logFile
//   run-ended    exitStatus, boxes and the count of each result
#pragma once

#include <string>

#include "app/events/EventStream.h"
#include "app/terminal/BoxPassRecord.h"

// `mode`: "cli", "several boxes", "watch", "status" or "list".
void EmitRunStarted(EventStream& events, const std::string& mode);

// The outcome of the pass (or the row) `record`, counted for run-ended.
// `aboutBox` false: the pass found no box; the event names none.
void EmitOutcome(EventStream& events, const BoxPassRecord& record, bool aboutBox = true);

// `boxes`: the boxes the run told of beside its outcomes (--status, --list); 0: the outcomes'.
void EmitRunEnded(EventStream& events, int exitStatus, size_t boxes = 0);

// The box of a record, as its events name it.
EventBox EventBoxOf(const BoxPassRecord& record);
