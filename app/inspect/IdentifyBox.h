// --identify SN: the LED of one box blinks until the user has found it.
#pragma once

#include <ostream>
#include <string>

#include "platform/LineOrStop.h"

// Opens the first box of the current bus (the caller shows only the box
// with serial number `serialNumber` there), makes its LED blink, waits until
// `input` has a line (Enter), reaches its end or fails, or `stop` is raised
// (a stop signal), then stops the blinking and closes the box. No input or a
// null `stop` is not waited on. Returns 0 after blinking, 3 when no such box
// is present or it could not be opened (`err` says why).
int IdentifyBox(const std::string& serialNumber, std::ostream& out, std::ostream& err, platform::InputHandle input,
                const platform::StopRequest* stop);
