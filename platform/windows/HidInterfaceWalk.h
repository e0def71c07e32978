// Discovery of the HID interfaces present now, through SetupAPI and the HID
// class driver (hid.dll), one interface at a time in the platform's order.
//
// For each interface: its device path; a query handle opened with access 0
// (neither read nor write, so a program that holds the device with shared
// access does not stand in the way); vendor and product from the HID
// attributes. Only an interface with the wanted vendor ID and then the
// wanted product ID (tested in this order, before anything else is asked)
// is listed and has its capabilities and its serial number read: preparsed
// data, capabilities, then the serial number into a zeroed buffer of 20 wide
// characters. Nothing is sent to the device.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Hid.h"

namespace platform::windows {

// Every interface with this vendor ID and product ID, in the platform's
// order. One whose capabilities could not be read has capabilitiesValid
// false and an empty serial number. Interfaces of other IDs, and those whose
// path or attributes could not be had, are left out; a failure of the
// interface list ends the walk with what was found so far.
std::vector<HidDeviceInfo> WalkHidInterfaces(uint16_t vendorId, uint16_t productId);

// The serial number as the tool keeps it: the buffer's text up to its first
// zero character, at most kMaxSerialChars characters.
std::wstring SerialFromBuffer(const wchar_t* buffer, size_t bufferChars);

}  // namespace platform::windows
