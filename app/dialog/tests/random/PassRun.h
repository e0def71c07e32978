// One randomized update pass through the dialog's worker (the real tool path:
// Update, the worker's pass with its observer, the device, the reader) over
// the simulated bus on the virtual clock, and the checks that follow it.
#pragma once

#include <string>
#include <vector>

#include "app/dialog/tests/random/PassSchedule.h"

namespace random_pass {

struct PassResult {
    std::vector<std::string> violations;  // empty: every invariant held
    bool passRan = false;                 // a pass started (Update was not cut off by Close first)
    bool succeeded = false;
    bool blindSpotShown = false;  // succeeded with a box that does not hold what was sent
    std::string outcome;          // the last status text, for the summary
};

// Runs the pass of `schedule` in a fresh working directory and checks it.
PassResult RunPass(const Schedule& schedule);

// "seed N" with the schedule in words and the violations, for a failure.
std::string Report(const Schedule& schedule, const PassResult& result);

}  // namespace random_pass
