// What the process holds of the system now: its open descriptors (handles
// on Windows) and its memory. For soak tests and benchmarks of a long run
// (a station): a run that frees what each pass took keeps these flat.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct ProcessFigures {
    // Open file descriptors (Linux: the entries of /proc/self/fd, less the
    // one that lists them) or kernel handles (Windows); none when unknown.
    std::optional<uint64_t> openHandles;
    // Address space reserved (Linux: VmSize; Windows: private bytes committed).
    uint64_t virtualBytes = 0;
    // Memory resident now (Linux: VmRSS; Windows: the working set).
    uint64_t residentBytes = 0;
};

ProcessFigures CurrentProcessFigures();

}  // namespace platform
