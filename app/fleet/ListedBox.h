// A target box of the bus as the several-box modes list it, before any open:
// what tells it apart from the others, and its device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "platform/Hid.h"

struct ListedBox {
    platform::HidDeviceInfo info;
    CString serialNumber;  // as the device list keeps it: up to a NUL, at most kMaxSerialChars
};

// The target boxes present now, as CDeviceList takes them.
std::vector<ListedBox> ListTargetBoxes();

// Two listed interfaces that no open could tell apart: one path, and no port
// (or the same) to choose between them; or two paths of one physical box.
bool CannotTellApart(const ListedBox& a, const ListedBox& b);

// The same physical box: by its identity where the bus tells it, else by path.
bool SameBox(const ListedBox& a, const ListedBox& b);

// The box's device, not opened; it expects the physical box it was listed as.
std::shared_ptr<CDevice> MakeBoxDevice(const ListedBox& listed);
