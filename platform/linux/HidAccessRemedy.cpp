// What a user can do when hidraw refuses a box's node: only root may open
// hidraw nodes unless a udev rule gives the user at the seat access.
#include "platform/Hid.h"

namespace platform {

std::string HidAccessRemedy() {
    return "To fix: install the tool's udev rule as " ZEMK_UDEV_RULE_PATH
           "\n"
           "(the Debian package and 'cmake --install' put it there), run\n"
           "'sudo udevadm control --reload-rules && sudo udevadm trigger', then unplug and replug\n"
           "the box - or run the tool as root.\n";
}

}  // namespace platform
