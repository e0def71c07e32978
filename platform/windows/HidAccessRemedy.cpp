// What a user can do when Windows refuses a box's interface: another program
// holds it without sharing, or the system keeps it for itself.
#include "platform/Hid.h"

namespace platform {

std::string HidAccessRemedy() {
    return "To fix: close every other program that has the box open (another copy of this tool\n"
           "among them), then unplug and replug the box.\n";
}

}  // namespace platform
