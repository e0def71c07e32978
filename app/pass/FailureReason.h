// A failed pass in plain words for the terminal, the several-box summary and
// the report: why it failed ("CRC error in block 3 of 23, third attempt") and
// the one thing to do next ("check the cable, replug the box and run the
// update again"). Made from the pass's outcome and the box's failure record
// (device/BoxFailure.h); the device log and the status texts say what they
// always said.
#pragma once

#include <string>

#include "app/pass/UpdatePassObserver.h"

struct FailureExplanation {
    std::string reason;    // empty: nothing recorded says why
    std::string nextStep;  // never empty for a failed stage
};

// For an outcome of Kind::StageFailed; empty texts for any other.
FailureExplanation ExplainFailure(const PassOutcome& outcome);

// "0.3 s", "5 s", "60 s": a bound as the texts give it.
std::string BoundText(uint32_t ms);
