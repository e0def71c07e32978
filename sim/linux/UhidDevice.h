// One kernel HID device made from user space through /dev/uhid: create it,
// feed it input reports, take the output reports that hidraw users write to
// it, destroy it and create it again on the same control file.
//
// The kernel side (Documentation/hid/uhid.rst): every message is one
// struct uhid_event; UHID_CREATE2 makes the device (hid-generic then binds it
// and hidraw gives it a /dev/hidrawN node, asynchronously); UHID_INPUT2 sends
// one input report; UHID_OUTPUT arrives for every report written to the
// device; UHID_DESTROY removes it (its hidraw node with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim::uhid {

// What the device tells the kernel about itself.
struct UhidIdentity {
    std::string name;     // HID_NAME, at most 127 bytes
    std::string phys;     // HID_PHYS, at most 63 bytes
    std::string uniq;     // HID_UNIQ: the serial number, at most 63 bytes
    uint16_t bus = 0x03;  // BUS_USB
    uint32_t vendor = 0;
    uint32_t product = 0;
    uint32_t version = 0;
    std::vector<uint8_t> reportDescriptor;
};

// One message from the kernel.
struct UhidEvent {
    enum class Kind {
        Timeout,    // nothing arrived in time (or Wake was called)
        Failed,     // the control file could not be read
        Start,      // the kernel took the device
        Stop,       // the device is gone (after UHID_DESTROY)
        Open,       // the first hidraw user opened it
        Close,      // the last hidraw user closed it
        Output,     // an output report: `data` exactly as the kernel handed it
        GetReport,  // a GET_REPORT request; answered with an error by Read
        SetReport,  // a SET_REPORT request; answered with an error by Read
        Other,
    };
    Kind kind = Kind::Timeout;
    uint8_t reportType = 0;     // Output: UHID_OUTPUT_REPORT / UHID_FEATURE_REPORT
    std::vector<uint8_t> data;  // Output: the report, report-ID byte first
};

class UhidDevice {
public:
    UhidDevice() = default;
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens /dev/uhid (or `controlPath`). False with `reason` set when it cannot.
    bool OpenControl(std::string* reason, const char* controlPath = "/dev/uhid");

    // Takes an already open control file instead of /dev/uhid (tests put one
    // end of a SOCK_SEQPACKET socket pair in the kernel's place: one message
    // per event, as the character device has). Owns `fd` from now on.
    bool AdoptControl(int fd, std::string* reason);

    // UHID_CREATE2 with `identity`. False when the device exists already or
    // the kernel refuses it (reason says why).
    bool Create(const UhidIdentity& identity, std::string* reason = nullptr);

    // UHID_DESTROY. False when no device exists.
    bool Destroy(std::string* reason = nullptr);

    // UHID_INPUT2: one input report as the kernel wants it (for an unnumbered
    // report: without the report-ID byte). False when no device exists or the
    // kernel refuses it.
    bool Input(const uint8_t* data, size_t length);

    bool Exists() const;

    // Waits up to `timeoutMs` (-1: no limit) for the next kernel message.
    // GET_REPORT and SET_REPORT are answered with EIO here, so the kernel's
    // requester does not wait for its own time-out. Thread-safe against the
    // writers above; one reading thread at a time.
    UhidEvent Read(int timeoutMs);

    // Makes a Read in progress (or the next one) return Timeout at once.
    void Wake();

    void CloseControl();

private:
    bool WriteEvent(const void* event, size_t length, std::string* reason);

    mutable std::mutex m_lock;  // guards m_exists and orders the writes
    int m_fd = -1;
    int m_wakeFd = -1;  // eventfd that ends a blocked Read
    bool m_exists = false;
};

}  // namespace sim::uhid
