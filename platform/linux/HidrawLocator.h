// The device path of a hidraw interface: a locator that names the interface by
// what stays the same while the box leaves the bus and comes back (vendor,
// product, serial number and USB interface), not by its /dev/hidrawN node,
// whose number changes with every return. The backend resolves it to the
// current node on every Open.
//
// Text forms (vendor and product as 4 lower-case hex digits):
//   hid:1209:0001:SN0001                 box with a serial number
//   hid:1209:0001:SN0001/input1          ... on its USB interface 1
//   hid:1209:0001:phys=usb-0000:00:14.0-1/input0   box without a serial number
// In the serial, '%', '/', '=', spaces, control and non-ASCII bytes are
// written as %XX (UTF-8 bytes); in the physical path '%', spaces, control and
// non-ASCII bytes are. So a serial never reads as "phys=..." and the
// interface part is found at the last '/'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::hidraw {

struct Locator {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;     // HID_UNIQ as the kernel gives it (UTF-8); empty: locate by phys
    std::string interface;  // "input1" for USB interface 1; empty when the phys names none
    std::string phys;       // HID_PHYS; used only when serial is empty
};

// The locator of an interface with these sysfs properties.
Locator MakeLocator(uint16_t vendorId, uint16_t productId, std::string_view uniq, std::string_view phys);

std::string FormatLocator(const Locator& locator);

// Nothing when `text` is not in one of the forms above.
std::optional<Locator> ParseLocator(std::string_view text);

// "input1" from "usb-0000:00:14.0-1/input1"; empty when the last part of the
// physical path does not name an interface that way.
std::string InterfaceOfPhys(std::string_view phys);

// True when the interface with these properties is the one `locator` names.
bool LocatorMatches(const Locator& locator, uint16_t vendorId, uint16_t productId, std::string_view uniq,
                    std::string_view phys);

}  // namespace platform::hidraw
