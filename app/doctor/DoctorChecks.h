// --doctor: why a box will not update, as a list of findings. Each check's
// result is kept as data (platform::DoctorFinding) before anything prints
// it (DoctorReport.h), so that other front ends can pass the findings on.
//
// The checks: the system's (platform/DoctorProbe.h: on Linux the udev rule,
// each box's node and why it is refused, the USB power setting, the lock
// folder; none on the simulated bus), the log folder, the sleep inhibitor,
// and each target box listed on the bus: its report lengths, whether another
// box cannot be told apart from it, whether it opens and its lock is free,
// and, once opened under its lock, which program it runs (VER, the one
// request --doctor sends).
#pragma once

#include <string>
#include <vector>

#include "app/pass/ToolNames.h"
#include "platform/DoctorProbe.h"

class IPassSleepGuard;

using DoctorFinding = platform::DoctorFinding;

struct DoctorOptions {
    std::string logDir;                      // --log-dir; empty: the current directory
    bool simulatedBus = false;               // the system's checks do not apply
    IPassSleepGuard* sleepGuard = nullptr;   // asked once and given back; not owned, not null
    platform::DoctorProbe* probe = nullptr;  // not owned, not null
    std::string program = kToolProgram;      // the name a fix calls the tool by
};

struct DoctorResult {
    std::vector<DoctorFinding> findings;  // in the order the checks ran
    size_t boxes = 0;                     // target boxes listed on the bus
};

// Runs every check on the current HID bus. Sends a box nothing unless it
// holds the box's lock, and then only VER; writes no file.
DoctorResult RunDoctorChecks(const DoctorOptions& options);

// 3 when no box was listed, 1 when a finding blocks an update, 0 otherwise.
int DoctorExitStatus(const DoctorResult& result);
