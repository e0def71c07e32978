// The simulated HID bus: a platform::HidBackend holding simulated boxes.
// A box off the bus is not listed, cannot be opened, and its open handles
// fail (reads end, writes fail) as a vanished device does.
//
// Every interface sits on a port of its own ("1", "2", ... in the order
// added, unless given), and a box comes back on its port: two boxes with one
// serial number (one path) are two boxes on two ports, and an open that
// expects a box (platform::HidOpenOptions::expected) takes only the one on
// its port (platform::AcceptsBox; a port that is not shown, ShowPort, leaves
// the serial number to tell). An exclusive open holds the box until that handle closes or the
// box leaves the bus, as the platform's lock on a node does.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/Hid.h"
#include "sim/SimBox.h"

namespace sim {

class SimBus final : public platform::HidBackend {
public:
    SimBus();
    ~SimBus() override;

    SimBox& AddBox(const BoxConfig& config);
    SimBox& AddBox(const BoxConfig& config, const std::wstring& port);
    // A HID interface that is not a box (another vendor, a sibling model ...);
    // listed, never answering.
    void AddForeignInterface(const platform::HidDeviceInfo& info);
    SimBox& Box(size_t index);
    size_t BoxCount() const;

    // Open fails with this reason for the given path (e.g. permission denied).
    void SetOpenFailure(const std::wstring& path, const std::wstring& reason,
                        platform::HidOpenError error = platform::HidOpenError::Other);
    void ClearOpenFailure(const std::wstring& path);

    // Whether the box's port is named (by opens and by the listing) from now
    // on: false stands for a system that cannot tell where the box is plugged
    // in, or cannot tell it yet; changed while the box is away, its port
    // appears or goes across a restart. The box stays on its port either way.
    void ShowPort(const SimBox& box, bool shown);

    // Emulates a link that takes one output report per `interval` on the real
    // clock (125 us: 8000 reports/s), for benchmarks; a write waits for its
    // slot. Zero (the default): no pacing. Input reports are never paced.
    void SetOutputPacing(std::chrono::nanoseconds interval);
    // The same for one box alone: `box` (of this bus) sits behind a link of
    // its own, which handles opened on it from now on share, and no other
    // box's writes wait for it. Zero: the box goes back to the bus's pacing.
    void SetBoxOutputPacing(const SimBox& box, std::chrono::nanoseconds interval);

    // The interfaces on the bus now with these IDs (boxes and foreign
    // interfaces alike), in the order added.
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    platform::HidOpenResult OpenInterface(const std::wstring& path, platform::HidAccess access,
                                          const platform::HidOpenOptions& options) override;

private:
    void RunDueEvents();  // of every box: what is due now is seen now
    // The boxes on the bus now, one per interface; with the clock's Mutex() held.
    std::vector<platform::HidBoxIdentity> PresentBoxes() const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Installs a bus as the current HID backend for a scope.
class ScopedSimBus {
public:
    ScopedSimBus() { platform::SetHidBackend(&m_bus); }
    ~ScopedSimBus() { platform::SetHidBackend(nullptr); }
    SimBus& operator*() { return m_bus; }
    SimBus* operator->() { return &m_bus; }

private:
    SimBus m_bus;
};

}  // namespace sim
