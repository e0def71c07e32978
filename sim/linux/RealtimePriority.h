// uhid has no flow control towards hidraw writers: UHID_OUTPUT events wait in
// a queue of 32, and when the device's reader falls behind, the kernel drops
// further output reports while the writer's write() still succeeds. A real box
// on USB never loses a report that way (the host controller retries a NAKed
// transfer). So the thread that takes output reports from /dev/uhid runs with
// a real-time priority: on the test VM's single CPU it then runs as soon as a
// report is queued, before the writer can queue the next one.
#pragma once

#include <string>

namespace sim::uhid {

// Gives the calling thread SCHED_FIFO priority 50. False with `reason` set
// when the system refuses it (no CAP_SYS_NICE, for example).
bool RaiseToRealtimePriority(std::string* reason);

}  // namespace sim::uhid
