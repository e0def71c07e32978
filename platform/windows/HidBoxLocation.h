// Where a HID interface's box is plugged in, from the Plug and Play tree: the
// counterpart of the physical path that hidraw reports on Linux.
#pragma once

#include <cstdint>
#include <string>

namespace platform::windows {

struct HidBoxLocation {
    uint16_t busType = 0;  // 3 when the interface belongs to a USB device; 0 when unknown
    // The USB device's location path (e.g. "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"),
    // which stays the same while the box restarts in the same socket; empty
    // for other transports and when the tree does not say.
    std::wstring port;
};

// The location of the device behind an interface's device path: its device
// node, up through the USB interface node of a composite device to the USB
// device. Asks only the Plug and Play manager, never the device.
HidBoxLocation LocateHidBox(const std::wstring& devicePath);

}  // namespace platform::windows
