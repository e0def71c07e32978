// HID access: the one small interface through which the device logic reaches
// HID interfaces. One backend per platform sits behind it (platform/linux for
// hidraw, platform/windows for SetupAPI and hid.dll, sim/ for the simulated
// bus); the device logic cannot tell them apart.
//
// Report layout on both directions: byte 0 is the report ID 0, then the report
// body. A backend whose OS drops the report-ID byte (hidraw for unnumbered
// reports) puts it back on reads and strips it on writes as its OS expects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The most characters of a box's serial number that the tool keeps: the
// buffer of the HID serial number query holds 20 wide characters.
constexpr size_t kMaxSerialChars = 20;

// The physical box behind a HID interface: what stays the same while the box
// leaves the bus and comes back on the same port. Two boxes with one serial
// number on two ports are two boxes; two interfaces of one box are one.
struct HidBoxIdentity {
    std::wstring bus;      // the backend that found it: "hid" (the OS's HID stack), "sim"; empty: unknown
    uint16_t busType = 0;  // the transport as the OS numbers it (3 = USB); 0 where there is none
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring port;          // where the box is plugged in; empty when the transport has no port
    std::wstring serialNumber;  // tells boxes apart only where there is no port (or one open lacks it)

    bool IsKnown() const { return !bus.empty(); }
    // True when both name the same physical box (the serial number counts
    // only where there is no port).
    bool SameBox(const HidBoxIdentity& other) const;
    // True when only one of the two has a port (the OS could not tell where
    // the box was plugged in at one of the opens) and the rest names one
    // model (bus, transport, vendor, product) and one non-empty serial
    // number: the same box only when no other box present has that serial
    // (AcceptsBox below).
    bool SameSerialWithOnePortUnknown(const HidBoxIdentity& other) const;
    // One line naming the box, stable across runs and builds: the key of the
    // box's lock (platform/DeviceLock.h), e.g. "hid:1209:0001:port=usb-0000:00:14.0-1".
    std::wstring Key() const;
};

// One HID interface as the platform lists it.
struct HidDeviceInfo {
    std::wstring path;  // device path (a stable locator on Linux)
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool capabilitiesValid = false;   // false when the report lengths could not be read
    uint16_t inputReportLength = 0;   // bytes, report-ID byte included; 0 = no input reports
    uint16_t outputReportLength = 0;  // bytes, report-ID byte included; 0 = no output reports
    std::wstring serialNumber;        // at most kMaxSerialChars characters; empty when the box reports none
    std::wstring productString;       // informational only
    // The physical box behind the interface where the bus knows it without
    // opening anything (the simulated bus); unknown (not IsKnown) otherwise.
    HidBoxIdentity box;
};

enum class HidAccess { Read, Write };

// Why an open failed, in classes the caller acts on.
enum class HidOpenError {
    None,              // opened
    Absent,            // no node of this box is present now
    PermissionDenied,  // the OS refused access to the node
    AnotherInstance,   // another instance of the tool holds the box
    NotThisBox,        // the node opened belongs to another box (it changed hands after the scan)
    Other,             // anything else; the reason line says what
};

struct HidOpenOptions {
    // Only a node of this box is opened (AcceptsBox); a box that is not known
    // (the first open of a device) accepts the node the path names now.
    HidBoxIdentity expected;
    // Where the port is known at only one of the two opens (this one and the
    // one that found `expected`), the serial number may tell the box: no
    // other box of the model had it at the opens so far
    // (HidOpenResult::serialUnique). False: only the same box (SameBox).
    bool serialTellsBox = false;
    // Take the box's exclusive lock on this handle, held until it closes, so
    // that no other process (of any user) that asks for it drives the box
    // meanwhile. Fails with AnotherInstance when someone holds it. (Windows
    // asks nothing more of the handle: there the box's DeviceLock already
    // reaches every user, and the device path stays shared.)
    bool exclusive = false;
};

class HidHandle;
class HidTraceSink;

struct HidOpenResult {
    std::shared_ptr<HidHandle> handle;  // null on failure
    HidBoxIdentity box;                 // the box behind the opened node
    HidOpenError error = HidOpenError::None;
    std::wstring reason;  // one line when the open failed
    std::wstring note;    // a remark on a successful open (a lock that could not be taken)
    // On success: no other box of the model present now has the opened box's
    // serial number, which is not empty (SerialIsUnique).
    bool serialUnique = false;
};

// Whether `box` has a serial number that no other box of its model (bus,
// transport, vendor, product) in `present` has; `present` holds one entry
// per interface, and those of `box` itself (SameBox) do not count.
bool SerialIsUnique(const HidBoxIdentity& box, const std::vector<HidBoxIdentity>& present);

// Whether an open with `options` may take a node of the box `found`: any box
// when `options.expected` is not known; the same box (SameBox); or, where
// only one of the two has a port and `options.serialTellsBox`, the box of
// that model and serial number (SameSerialWithOnePortUnknown) while no other
// box present has the serial. `present` lists the boxes on the bus now; it
// is called only in that last case.
bool AcceptsBox(const HidOpenOptions& options, const HidBoxIdentity& found,
                const std::function<std::vector<HidBoxIdentity>()>& present);

// An open handle on one HID interface. Read and Write may be called from one
// thread while Close is called from another: Close makes a blocked Read return
// false at once, and every later Read or Write fails without touching the OS.
// The object must stay alive while a Read is in progress (hold it by shared_ptr).
class HidHandle {
public:
    virtual ~HidHandle() = default;

    // Blocks until one whole input report arrives; stores it at buffer[0..length)
    // with buffer[0] = report ID. Returns false on error, on a vanished device
    // and when the handle is or becomes closed. A report shorter than `length`
    // is dropped (traced as received) and the read goes on with the next one:
    // the bytes behind it would be those of an earlier report, and filling
    // them with zeros would make up fields the box never sent.
    bool Read(uint8_t* buffer, size_t length);

    // Sends one whole output report; report[0] is the report ID. False on error.
    bool Write(const uint8_t* report, size_t length);

    // Ends a Read in progress and makes the handle unusable. Idempotent.
    virtual void Close() = 0;

    // The reports of this handle go to `sink` instead of the process's trace
    // sink (SetHidTraceSink); null: back to that one. Not owned; set it
    // before the handle's first Read or Write.
    void SetTraceSink(HidTraceSink* sink) { m_traceSink.store(sink, std::memory_order_release); }

protected:
    // One input report into buffer[0..received), report ID first; received
    // is at most `length` (a longer report is cut).
    virtual bool DoRead(uint8_t* buffer, size_t length, size_t& received) = 0;
    virtual bool DoWrite(const uint8_t* report, size_t length) = 0;

private:
    HidTraceSink* TraceSink() const;

    std::atomic<HidTraceSink*> m_traceSink{nullptr};
};

// A platform's HID bus.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The HID interfaces present now with this vendor ID and product ID, in
    // the platform's order. Every backend leaves out the interfaces of other
    // IDs itself (the Windows one before it asks such an interface anything
    // beyond its IDs), so a caller does not test the IDs again.
    virtual std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) = 0;

    // Opens `path` for reading or writing (shared with other openers, unless
    // `options.exclusive`), on the box `options.expected` when it is known.
    // Tells which box it opened, or why it failed.
    virtual HidOpenResult OpenInterface(const std::wstring& path, HidAccess access, const HidOpenOptions& options) = 0;

    // OpenInterface with no expectations: the handle, or null and, when
    // `reason` is given, one line that says why.
    std::shared_ptr<HidHandle> Open(const std::wstring& path, HidAccess access, std::wstring* reason);
};

// The process's HID bus: the platform's own unless a test or --simulate set
// another. The pointer is not owned.
HidBackend& CurrentHidBackend();
void SetHidBackend(HidBackend* backend);  // null restores the platform's own

// Every report that passes HidHandle::Read (successfully) or HidHandle::Write
// (attempted) is offered to the trace sink, if one is set. One place, below
// any filtering of the caller.
class HidTraceSink {
public:
    virtual ~HidTraceSink() = default;
    virtual void OnReport(bool output, const uint8_t* report, size_t length) = 0;
    // The write of this report (just offered to OnReport) failed.
    virtual void OnWriteFailed(const uint8_t* /*report*/, size_t /*length*/) {}
    // The device logic opened both handles of a box: what it lists and which
    // box it is. Told at every open, the first one and each after a return.
    virtual void OnBoxOpened(const HidDeviceInfo& /*info*/, const HidBoxIdentity& /*box*/) {}
};
void SetHidTraceSink(HidTraceSink* sink);  // not owned; null switches tracing off
// Tells the trace sink that the device logic opened a box: `own`, the box's
// own sink (HidHandle::SetTraceSink), when it has one; else the process's.
void TraceBoxOpened(HidTraceSink* own, const HidDeviceInfo& info, const HidBoxIdentity& box);

// The platform's own backend (hidraw on Linux).
HidBackend& PlatformHidBackend();

// What a user can do when the OS refuses access to a box's node
// (HidOpenError::PermissionDenied): lines for the terminal, each ending in a
// line feed.
std::string HidAccessRemedy();

}  // namespace platform
