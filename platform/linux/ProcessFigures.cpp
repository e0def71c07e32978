/*
 * Gathers figures about the running process from /proc: the number of open descriptors by listing
 * /proc/self/fd, and virtual and resident memory in bytes from the VmSize and VmRSS lines of
 * /proc/self/status. A figure that cannot be read keeps its default.
 */
#include "platform/ProcessFigures.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::optional<uint64_t> OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return std::nullopt;
    uint64_t count = 0;
    while (const dirent* entry = readdir(folder)) {
        // Skips "." and "..".
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(folder);
    return count - 1;  // the listing's own descriptor
}

// "VmSize:\t  123456 kB" -> bytes.
bool ReadKiBField(const char* line, const char* field, uint64_t& bytes) {
    const size_t length = std::strlen(field);
    if (std::strncmp(line, field, length) != 0) return false;
    unsigned long long kib = 0;
    if (std::sscanf(line + length, " %llu", &kib) != 1) return false;
    // "VmRSS:\t 2048 kB" gives 2048 × 1024 = 2097152 bytes.
    bytes = static_cast<uint64_t>(kib) * 1024;
    return true;
}

}  // namespace

ProcessFigures CurrentProcessFigures() {
    ProcessFigures figures;
    figures.openHandles = OpenDescriptors();
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return figures;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        ReadKiBField(line, "VmSize:", figures.virtualBytes);
        ReadKiBField(line, "VmRSS:", figures.residentBytes);
    }
    std::fclose(status);
    return figures;
}

}  // namespace platform
