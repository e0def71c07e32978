// HID access: the one small interface through which the device logic reaches
// HID interfaces. One backend per platform sits behind it (platform/linux for
// hidraw, sim/ for the simulated bus); the device logic cannot tell them apart.
//
// Report layout on both directions: byte 0 is the report ID 0, then the report
// body. A backend whose OS drops the report-ID byte (hidraw for unnumbered
// reports) puts it back on reads and strips it on writes as its OS expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The most characters of a box's serial number that the tool keeps: the
// buffer of the HID serial number query holds 20 wide characters.
constexpr size_t kMaxSerialChars = 20;

// One HID interface as the platform lists it.
struct HidDeviceInfo {
    std::wstring path;              // device path (a stable locator on Linux)
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool capabilitiesValid = false; // false when the report lengths could not be read
    uint16_t inputReportLength = 0; // bytes, report-ID byte included; 0 = no input reports
    uint16_t outputReportLength = 0;// bytes, report-ID byte included; 0 = no output reports
    std::wstring serialNumber;      // at most kMaxSerialChars characters; empty when the box reports none
    std::wstring productString;     // informational only
};

enum class HidAccess { Read, Write };

// An open handle on one HID interface. Read and Write may be called from one
// thread while Close is called from another: Close makes a blocked Read return
// false at once, and every later Read or Write fails without touching the OS.
// The object must stay alive while a Read is in progress (hold it by shared_ptr).
class HidHandle {
public:
    virtual ~HidHandle() = default;

    // Blocks until one whole input report arrives; stores it at buffer[0..length)
    // with buffer[0] = report ID. Returns false on error, on a vanished device
    // and when the handle is or becomes closed.
    bool Read(uint8_t* buffer, size_t length);

    // Sends one whole output report; report[0] is the report ID. False on error.
    bool Write(const uint8_t* report, size_t length);

    // Ends a Read in progress and makes the handle unusable. Idempotent.
    virtual void Close() = 0;

protected:
    virtual bool DoRead(uint8_t* buffer, size_t length) = 0;
    virtual bool DoWrite(const uint8_t* report, size_t length) = 0;
};

// A platform's HID bus.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The HID interfaces present now, in the platform's order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;

    // Opens `path` for reading or writing (shared with other openers).
    // On failure returns null and, when `reason` is given, one line that says why.
    virtual std::shared_ptr<HidHandle> Open(const std::wstring& path, HidAccess access,
                                            std::wstring* reason) = 0;
};

// The process's HID bus: the platform's own unless a test or --simulate set
// another. The pointer is not owned.
HidBackend& CurrentHidBackend();
void SetHidBackend(HidBackend* backend);   // null restores the platform's own

// Every report that passes HidHandle::Read (successfully) or HidHandle::Write
// (attempted) is offered to the trace sink, if one is set. One place, below
// any filtering of the caller.
class HidTraceSink {
public:
    virtual ~HidTraceSink() = default;
    virtual void OnReport(bool output, const uint8_t* report, size_t length) = 0;
};
void SetHidTraceSink(HidTraceSink* sink);  // not owned; null switches tracing off

// The platform's own backend (hidraw on Linux).
HidBackend& PlatformHidBackend();

}  // namespace platform
