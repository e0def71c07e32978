#include "sim/linux/UhidBoxPort.h"

#include <linux/uhid.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>

#include "sim/linux/RealtimePriority.h"
#include "sim/linux/VendorReportDescriptor.h"

namespace sim::uhid {

namespace {

std::string Narrow(const std::wstring& text) {
    // Serial numbers and product strings of the box are ASCII.
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

UhidIdentity IdentityFor(const BoxConfig& config, uint16_t vendorId, uint16_t productId) {
    UhidIdentity identity;
    identity.name = Narrow(config.productString);
    identity.phys = "zemk-uhid-box/" + Narrow(config.serialNumber);
    identity.uniq = Narrow(config.serialNumber);
    identity.bus = 0x03;  // BUS_USB: the box is a USB device
    identity.vendor = vendorId;
    identity.product = productId;
    identity.version = 0x0100;
    identity.reportDescriptor = VendorReportDescriptor();
    return identity;
}

UhidBoxPort::UhidBoxPort(SimBox& box, UhidIdentity identity) : m_box(box), m_identity(std::move(identity)) {}

UhidBoxPort::~UhidBoxPort() { Stop(); }

bool UhidBoxPort::Start(std::string* reason) {
    if (!m_device.OpenControl(reason)) return false;
    if (m_box.OnBus() && !m_device.Create(m_identity, reason)) return false;
    m_stop = false;
    std::promise<bool> raised;
    std::future<bool> realtime = raised.get_future();
    m_pump = std::thread([this, &raised] {
        raised.set_value(RaiseToRealtimePriority(nullptr));
        Pump();
    });
    m_realtime = realtime.get();
    m_box.AttachPort(this);
    return true;
}

void UhidBoxPort::Stop() {
    m_box.AttachPort(nullptr);
    m_stop = true;
    m_device.Wake();
    if (m_pump.joinable()) m_pump.join();
    m_device.Destroy();
    m_device.CloseControl();
}

void UhidBoxPort::DeliverInputReport(const uint8_t* report, size_t length) {
    // The box's layout has the report ID in byte 0; an unnumbered report goes
    // to the kernel without it.
    if (length != kReportDataBytes + 1 || report[0] != 0 || !m_device.Input(report + 1, length - 1)) ++m_droppedInput;
}

void UhidBoxPort::LeaveBus() { m_device.Destroy(); }

void UhidBoxPort::ReturnToBus() {
    std::string reason;
    if (!m_device.Create(m_identity, &reason))
        std::fprintf(stderr, "uhid box: cannot return to the bus: %s\n", reason.c_str());
}

void UhidBoxPort::Pump() {
    constexpr auto kFloodInterval = std::chrono::milliseconds(10);
    auto nextBurst = std::chrono::steady_clock::now() + kFloodInterval;
    while (!m_stop) {
        int timeoutMs = -1;
        if (m_floodPerSecond > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextBurst) {
                FloodBurst();
                // Never a catch-up burst after a long pause: the next is one interval on.
                nextBurst = std::max(nextBurst + kFloodInterval, now);
            }
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextBurst - std::chrono::steady_clock::now())
                    .count());
            timeoutMs = std::max(timeoutMs, 0);
        }
        UhidEvent event = m_device.Read(timeoutMs);
        if (event.kind == UhidEvent::Kind::Failed) {
            std::fprintf(stderr, "uhid box: /dev/uhid cannot be read any more\n");
            return;
        }
        if (event.kind != UhidEvent::Kind::Output) continue;
        if (event.reportType != UHID_OUTPUT_REPORT) {
            ++m_malformedOutput;
            continue;
        }
        ++m_outputReports;
        // The report arrives as it crossed the wire, report ID first; the box
        // checks its length and content itself. A refusal cannot be passed
        // back: the kernel has already told the writer that the write succeeded.
        m_box.HandleOutputReport(event.data.data(), event.data.size());
    }
}

void UhidBoxPort::FloodBurst() {
    const unsigned perBurst = std::max(1u, m_floodPerSecond / 100);
    uint8_t data[kReportDataBytes] = {};  // without the report ID; byte 0 is the code: 0
    for (unsigned i = 0; i < perBurst; ++i) {
        data[1] = static_cast<uint8_t>(m_floodReports);
        data[2] = static_cast<uint8_t>(i);
        if (!m_device.Input(data, sizeof data)) return;  // off the bus
        ++m_floodReports;
    }
}

}  // namespace sim::uhid
