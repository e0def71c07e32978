// Finds the /dev/hidrawN node of a HID device by its HID_UNIQ (serial number)
// through sysfs, independently of the tool's own hidraw backend, so that the
// kernel checks do not rest on the code they are meant to check.
#pragma once

#include <string>

namespace vmtest {

// Polls until a hidraw node whose HID device has HID_UNIQ=`uniq` exists and
// its /dev node can be opened, or `timeoutMs` passes. Returns "/dev/hidrawN",
// or "" on time-out. Device creation through uhid is asynchronous.
std::string WaitForHidrawNode(const std::string& uniq, int timeoutMs);

// True while some hidraw node with HID_UNIQ=`uniq` exists.
bool HidrawNodeExists(const std::string& uniq);

}  // namespace vmtest
