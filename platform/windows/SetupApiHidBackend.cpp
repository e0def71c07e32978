/*
 * Opens a Windows HID interface by its device path and checks that the handle really belongs to
 * the box the caller expects before handing it on. OpenInterface opens the path, then reads the
 * device's IDs and serial number from the handle and its port from the device tree
 * (IdentityOfHandle). It lets AcceptsBox decide whether this is the expected box, supplying
 * PresentBoxes as a lazy fallback. Only then does it wrap the handle for overlapped reports and
 * record whether the serial number is unique among the boxes present now. Every failure path
 * closes the raw handle before returning.
 */
#include "platform/windows/SetupApiHidBackend.h"

#include <cstdio>

#include "platform/Text.h"
#include "platform/windows/HidApi.h"
#include "platform/windows/HidBoxLocation.h"
#include "platform/windows/HidInterfaceWalk.h"
#include "platform/windows/HidOpenErrors.h"
#include "platform/windows/OverlappedHidHandle.h"

namespace platform::windows {

namespace {

// Size of the stack buffer that receives the serial number, in wide characters.
constexpr size_t kSerialBufferChars = kMaxSerialChars;

// Builds a failed result: only error and reason are set, and handle and box keep their defaults.
HidOpenResult Failure(HidOpenError error, std::wstring reason) {
    HidOpenResult result;
    result.error = error;
    result.reason = std::move(reason);
    return result;
}

// Formats an ID as four lowercase hex digits, zero-padded, so 0x1a gives "001a".
std::wstring Hex4(uint16_t value) {
    wchar_t text[8];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04x", static_cast<unsigned>(value));
    return text;
}

// Who the handle's device is, asked of the handle itself (its IDs and serial
// number cannot change while it is open) and where it is plugged in.
bool IdentityOfHandle(HANDLE handle, const std::wstring& path, HidBoxIdentity& box, DWORD& error) {
    // Size must be set before the call; the attributes give the vendor and product IDs.
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle, &attributes)) {
        error = GetLastError();
        return false;
    }
    // Zero-filled, so if the serial query fails the box gets an empty serial number. The length
    // passed is in bytes, as HidD_GetSerialNumberString takes it.
    wchar_t serial[kSerialBufferChars] = {};
    (void)HidD_GetSerialNumberString(handle, serial, static_cast<ULONG>(sizeof serial));
    const HidBoxLocation location = LocateHidBox(path);
    box.bus = L"hid";
    box.busType = location.busType;
    box.vendorId = attributes.VendorID;
    box.productId = attributes.ProductID;
    box.port = location.port;
    box.serialNumber = SerialFromBuffer(serial, kSerialBufferChars);
    return true;
}

}  // namespace

// The boxes present now with the IDs of the box just opened (the same model),
// each with its port.
std::vector<HidBoxIdentity> SetupApiHidBackend::PresentBoxes(uint16_t vendorId, uint16_t productId) const {
    std::vector<HidBoxIdentity> boxes;
    // The walk returns only interfaces with these IDs, and each one becomes one entry, with the
    // same fields that IdentityOfHandle fills.
    for (const HidDeviceInfo& info : WalkHidInterfaces(vendorId, productId)) {
        const HidBoxLocation location = LocateHidBox(info.path);
        HidBoxIdentity box;
        box.bus = L"hid";
        box.busType = location.busType;
        box.vendorId = info.vendorId;
        box.productId = info.productId;
        box.port = location.port;
        box.serialNumber = info.serialNumber;
        boxes.push_back(std::move(box));
    }
    return boxes;
}

std::vector<HidDeviceInfo> SetupApiHidBackend::Enumerate(uint16_t vendorId, uint16_t productId) {
    return WalkHidInterfaces(vendorId, productId);
}

HidOpenResult SetupApiHidBackend::OpenInterface(const std::wstring& path, HidAccess access,
                                                const HidOpenOptions& options) {
    // Any access other than Read opens for writing only.
    const DWORD desired = access == HidAccess::Read ? GENERIC_READ : GENERIC_WRITE;
    const HANDLE handle = CreateFileW(path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    // The open's own error decides the kind (HidOpenErrors.h), for example a path that is no
    // longer there.
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return Failure(OpenErrorOf(error), OpenFailureReason(path, error));
    }

    HidBoxIdentity box;
    DWORD queryError = 0;
    // A failed query is reported here rather than as Other, because the box may have left between
    // the open and the query.
    if (!IdentityOfHandle(handle, path, box, queryError)) {
        CloseHandle(handle);
        // A device that went after the open is absent; one that does not
        // answer as a HID device is not the box.
        if (OpenErrorOf(queryError) == HidOpenError::Absent) {
            return Failure(HidOpenError::Absent, OpenFailureReason(path, queryError));
        }
        return Failure(HidOpenError::NotThisBox, Format(L"%s: not a HID interface (error %lu)", path, queryError));
    }
    // The lambda walks the bus only if AcceptsBox calls it, and reads `box` by reference after it
    // has been filled.
    if (!AcceptsBox(options, box, [this, &box] { return PresentBoxes(box.vendorId, box.productId); })) {
        CloseHandle(handle);
        return Failure(HidOpenError::NotThisBox, Format(L"%s: the interface is now %s:%s at \"%s\", not this box", path,
                                                        Hex4(box.vendorId), Hex4(box.productId), box.port));
    }

    // result.reason is passed to Create so that a failed wrap reports its own reason.
    HidOpenResult result;
    result.handle = OverlappedHidHandle::Create(handle, access, &result.reason);
    if (!result.handle) {
        result.error = HidOpenError::Other;
        return result;
    }
    result.box = box;
    // A new walk after the open, so the answer reflects the boxes plugged in at this moment.
    result.serialUnique = SerialIsUnique(box, PresentBoxes(box.vendorId, box.productId));
    return result;
}

}  // namespace platform::windows

namespace platform {

// A function-local static: one backend per process, built on the first call with thread-safe
// initialisation.
HidBackend& PlatformHidBackend() {
    static windows::SetupApiHidBackend backend;
    return backend;
}

}  // namespace platform
