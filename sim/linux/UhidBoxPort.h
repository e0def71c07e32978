// The uhid transport of the simulated box: puts one sim::SimBox behind a
// kernel HID device made through /dev/uhid, so that the tool reaches it through
// Linux's own HID stack (hid-generic, hidraw) as it reaches a real box.
//
//   output report written to /dev/hidrawN  -> UHID_OUTPUT -> SimBox::HandleOutputReport
//   SimBox's input report                  -> UHID_INPUT2 -> read from /dev/hidrawN
//   SimBox leaves the bus                  -> UHID_DESTROY (the hidraw node goes)
//   SimBox returns to the bus              -> UHID_CREATE2 (a new hidraw node comes)
//
// Byte 0 of every report on the SimBox side is the report ID 0. The kernel
// hands output reports of an unnumbered report with that leading 0, so they
// go to the box unchanged; input reports go to the kernel without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "sim/SimBox.h"
#include "sim/linux/UhidDevice.h"

namespace sim::uhid {

// The identity that a box with `config` shows through uhid: its vendor and
// product ID, its serial number as HID_UNIQ, its product string as the name.
UhidIdentity IdentityFor(const BoxConfig& config, uint16_t vendorId, uint16_t productId);

class UhidBoxPort final : public BoxPort {
public:
    UhidBoxPort(SimBox& box, UhidIdentity identity);
    ~UhidBoxPort() override;
    UhidBoxPort(const UhidBoxPort&) = delete;
    UhidBoxPort& operator=(const UhidBoxPort&) = delete;

    // Opens /dev/uhid, creates the device (when the box is on the bus),
    // attaches itself to the box and starts the thread that carries output
    // reports to it, at real-time priority where the system allows it
    // (RealtimePriority.h). False with `reason` set when /dev/uhid cannot be used.
    bool Start(std::string* reason);
    // The device, for a test that adopts its own control file before Start.
    UhidDevice& Device() { return m_device; }

    // Makes the box send `reportsPerSecond` unsolicited input reports of
    // command code 0 while it is on the bus, in bursts every 10 ms (call
    // before Start). They leave from the thread that takes the output
    // reports, between two of them: uhid drops output reports that wait too
    // long, and a box on USB loses none while it floods its input.
    void SetUnsolicitedFlood(unsigned reportsPerSecond) { m_floodPerSecond = reportsPerSecond; }
    uint64_t FloodReports() const { return m_floodReports; }

    // True when the output-report thread runs at real-time priority.
    bool RealtimePump() const { return m_realtime; }
    // Detaches from the box, ends the thread, destroys the device.
    void Stop();

    void DeliverInputReport(const uint8_t* report, size_t length) override;
    void LeaveBus() override;
    void ReturnToBus() override;

    // Reports that could not be carried (malformed, refused by the kernel,
    // delivered while off the bus); the box program prints them at the end.
    uint64_t DroppedInputReports() const { return m_droppedInput; }
    uint64_t MalformedOutputReports() const { return m_malformedOutput; }
    uint64_t OutputReports() const { return m_outputReports; }

private:
    void Pump();
    void FloodBurst();

    SimBox& m_box;
    UhidIdentity m_identity;
    UhidDevice m_device;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
    bool m_realtime = false;
    std::atomic<uint64_t> m_droppedInput{0};
    std::atomic<uint64_t> m_malformedOutput{0};
    std::atomic<uint64_t> m_outputReports{0};
    unsigned m_floodPerSecond = 0;
    std::atomic<uint64_t> m_floodReports{0};
};

}  // namespace sim::uhid
