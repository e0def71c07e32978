// Discovery of the HID interfaces present now, through SetupAPI and the HID
// class driver (hid.dll), one interface at a time in the platform's order.
//
// For each interface: its device path; a query handle opened with access 0
// (neither read nor write, so a program that holds the device with shared
// access does not stand in the way); vendor and product from the HID
// attributes. Only an interface that `wanted` accepts (tested after vendor
// and product, before anything else is asked) has its capabilities and its
// serial number read: preparsed data, capabilities, then the serial number
// into a zeroed buffer of 20 wide characters. Nothing is sent to the device.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Hid.h"

namespace platform::windows {

// Decides, from vendor ID and product ID, whether an interface is one whose
// capabilities and serial number are read.
using HidInterfaceWanted = std::function<bool(uint16_t vendorId, uint16_t productId)>;

// Every interface whose attributes could be read, in the platform's order.
// An interface that `wanted` refused, or whose capabilities could not be
// read, has capabilitiesValid false and an empty serial number. Interfaces
// whose path or attributes could not be had are left out; a failure of the
// interface list ends the walk with what was found so far.
std::vector<HidDeviceInfo> WalkHidInterfaces(const HidInterfaceWanted& wanted);

// The serial number as the tool keeps it: the buffer's text up to its first
// zero character, at most kMaxSerialChars characters.
std::wstring SerialFromBuffer(const wchar_t* buffer, size_t bufferChars);

}  // namespace platform::windows
