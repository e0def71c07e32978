// Threads and descriptors from /proc/self.
#include "app/dialog/tests/random/ProcessResources.h"

#include <filesystem>
#include <system_error>

namespace random_pass {
namespace {

// Counts a folder's entries; a folder that cannot be opened counts 0, because the error_code
// constructor then gives the end iterator.
size_t EntriesIn(const char* folder) {
    std::error_code ignored;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored)) {
        ++count;
    }
    return count;
}

}  // namespace

ProcessResources CountProcessResources() {
    // One entry per thread under task and one per open descriptor under fd.
    return ProcessResources{EntriesIn("/proc/self/task"), EntriesIn("/proc/self/fd")};
}

}  // namespace random_pass
