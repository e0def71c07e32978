// Test seam of the reader thread's start: a thread that cannot be started
// (std::thread throws std::system_error when the system has no resources)
// is otherwise impossible to provoke on demand.
#pragma once

namespace device_testing {

// Makes the next start of a reader thread fail as if the system had refused
// it. Affects exactly one start, in any device.
void FailNextReaderThreadStart();

}  // namespace device_testing
