// --doctor in the terminal: each finding as one line, and the fix of one
// that blocks an update on the indented lines after it:
//     ok     udev-rule: /usr/lib/udev/rules.d/70-zemk-r4b.rules gives ...
//     BLOCKS node-access SN0001 at usb-0000:00:14.0-1: /dev/hidraw3 does not open ...
//            sudo usermod -aG plugdev bob
//            then log out and in again (a new ssh login)
// then one line that sums them up.
#pragma once

#include <ostream>
#include <string>

#include "app/doctor/DoctorChecks.h"

class EventStream;

// The finding's lines, each ending in a line feed.
std::string FindingLines(const DoctorFinding& finding);

// Each finding as one `check` event (--json).
void EmitFindings(EventStream& events, const DoctorResult& result);

// Runs the checks (RunDoctorChecks), prints every finding on `out` and the
// summary; with no box, the no-box line on `err` (`selectedSerial`: the
// --serial the bus was narrowed to). `events` not null: each finding is also
// told there. `boxes` not null: set to the target boxes listed. Returns
// DoctorExitStatus.
int RunDoctor(std::ostream& out, std::ostream& err, const DoctorOptions& options, const std::string& selectedSerial,
              EventStream* events = nullptr, size_t* boxes = nullptr);
