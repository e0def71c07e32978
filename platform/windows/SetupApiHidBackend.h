// The Windows HID backend: the interfaces that SetupAPI lists
// (HidInterfaceWalk.h), opened by their device paths for overlapped reports
// (OverlappedHidHandle.h).
//
// A device path names one device instance, so a box that left the bus and
// came back on the same port, with the same IDs and serial number, has the
// same path again. Every open still asks the opened handle who it is
// (attributes, serial number) and the Plug and Play tree where it is (its USB
// port), and takes only the box it expects: the same physical box, as the
// Linux backend decides it (HidBoxIdentity::SameBox).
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
};

}  // namespace platform::windows
