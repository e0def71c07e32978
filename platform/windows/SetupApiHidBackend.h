// The Windows HID backend: the interfaces that SetupAPI lists
// (HidInterfaceWalk.h), opened by their device paths for overlapped reports
// (OverlappedHidHandle.h).
//
// A device path names one device instance, so a box that left the bus and
// came back on the same port, with the same IDs and serial number, has the
// same path again. Every open still asks the opened handle who it is
// (attributes, serial number) and the Plug and Play tree where it is (its USB
// port), and takes only the box it expects, as the Linux backend decides it
// (platform::AcceptsBox): the same physical box, or, where the tree could tell
// the port at only one of the opens, the one box present with its serial number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Hid.h"

namespace platform::windows {

class SetupApiHidBackend final : public HidBackend {
public:
    // The walk's interfaces (WalkHidInterfaces): only those with these IDs
    // are asked for capabilities and serial number. productString stays
    // empty (the walk asks no product string).
    std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;

    // CreateFileW on `path` with generic read or write access, shared read
    // and write, overlapped; then the identity check. On failure the result
    // says why (HidOpenErrors.h). `options.exclusive` asks nothing more of
    // the handle: the box's lock (DeviceLock) already reaches every session
    // and user of the machine, and the device path must stay shared.
    HidOpenResult OpenInterface(const std::wstring& path, HidAccess access, const HidOpenOptions& options) override;

private:
    // The boxes with these IDs present now, each with its port: asked
    // after each successful open (HidOpenResult::serialUnique) and when a
    // port is known at one open and not at the other.
    std::vector<HidBoxIdentity> PresentBoxes(uint16_t vendorId, uint16_t productId) const;
};

}  // namespace platform::windows
