// The exit statuses of the program, the same on every system and in every
// mode (the dialog, the terminal, several boxes, the station, --list,
// --status, --identify).
#pragma once

#include "app/pass/UpdatePassObserver.h"

constexpr int kExitSucceeded = 0;          // also --help, --version and a mode that found nothing wrong
constexpr int kExitStageFailed = 1;        // a stage failed (several boxes: any box not updated)
constexpr int kExitUsage = 2;              // the command line could not be used
constexpr int kExitDeviceNotDetected = 3;  // no box, or the box could not be opened

// The exit status of a single-box pass with this outcome.
int ExitStatusOf(const PassOutcome& outcome);
