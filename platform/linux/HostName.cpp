// The machine's name on Linux: gethostname(2), in the locale's bytes as the
// kernel holds them (the report makes them valid UTF-8).
#include "platform/HostName.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;  // the last byte stays 0 even when the name was cut
}

}  // namespace platform
