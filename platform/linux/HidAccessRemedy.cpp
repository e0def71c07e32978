// What a user can do when hidraw refuses a box's node: only root may open
// hidraw nodes unless a udev rule gives the user at the seat, or the group
// plugdev, access.
#include "platform/Hid.h"

namespace platform {

std::string HidAccessRemedy() {
    return "To fix: install the tool's udev rule as " ZEMK_UDEV_RULE_PATH
           "\n"
           "(the Debian package and 'cmake --install' put it there), run\n"
           "'sudo udevadm control --reload-rules && sudo udevadm trigger', then unplug and replug\n"
           "the box - or run the tool as root.\n"
           "The rule opens the box to the user at the seat and to the group plugdev. Over\n"
           "ssh (no seat), join it: 'sudo usermod -aG plugdev $USER', then log in again.\n";
}

}  // namespace platform
