// The name of the machine the tool runs on (a production station's name in
// its reports): platform/<os>/HostName.cpp.
#pragma once

#include <string>

namespace platform {

// The machine's name as the system gives it (Linux: gethostname; Windows:
// the NetBIOS computer name), UTF-8; empty when the system tells none.
// Outside text: escape it where it goes into a file of ours.
std::string HostName();

}  // namespace platform
