#include "sim/SimBus.h"

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace sim {

namespace {

using platform::CurrentClock;

constexpr uint16_t kSimulatedUsb = 3;  // the boxes hang on a USB bus

// The real-clock output pacing shared by every write handle of a bus.
class OutputPacing {
public:
    void SetInterval(std::chrono::nanoseconds interval) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interval = interval;
        m_next = std::chrono::steady_clock::time_point{};
    }
    // Waits for the next free slot of the link.
    void Admit() {
        std::chrono::steady_clock::time_point slot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_interval.count() <= 0) return;
            slot = std::max(std::chrono::steady_clock::now(), m_next);
            m_next = slot + m_interval;
        }
        // A sleep may end a little early on some platforms (Windows rounds
        // to its timer tick): the slot is only free once the clock says so.
        while (std::chrono::steady_clock::now() < slot) std::this_thread::sleep_until(slot);
    }

private:
    std::mutex m_mutex;
    std::chrono::nanoseconds m_interval{0};
    std::chrono::steady_clock::time_point m_next;
};

struct ReadQueue {
    std::list<std::vector<uint8_t>> reports;
};

// One listed interface: a box's place on the bus, or a foreign interface.
// It is the box's port. Every member but `info` is guarded by the clock's Mutex().
class Slot final : public BoxPort {
public:
    Slot(platform::HidDeviceInfo deviceInfo, std::wstring portName)
        : info(std::move(deviceInfo)), port(std::move(portName)) {}

    // The box as an open names it: the bus, its IDs and its port.
    platform::HidBoxIdentity Identity() const {
        platform::HidBoxIdentity identity;
        identity.bus = L"sim";
        identity.busType = kSimulatedUsb;
        identity.vendorId = info.vendorId;
        identity.productId = info.productId;
        identity.port = portShown ? port : std::wstring();
        identity.serialNumber = info.serialNumber;
        return identity;
    }

    void DeliverInputReport(const uint8_t* report, size_t length) override {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (!onBus) return;
        // The HID stack hands readers whole input reports: cut or zero-filled.
        std::vector<uint8_t> whole(info.inputReportLength, 0);
        std::copy_n(report, std::min<size_t>(length, whole.size()), whole.begin());
        for (ReadQueue* reader : readers) reader->reports.push_back(whole);  // none open: lost
        clock.NotifyAll();
    }
    void LeaveBus() override {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        onBus = false;
        ++generation;        // every handle of the old presence fails from now on
        lockedBy = nullptr;  // the node it was taken on is gone
        clock.NotifyAll();
    }
    void ReturnToBus() override {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (!removed) onBus = true;
        clock.NotifyAll();
    }

    const platform::HidDeviceInfo info;
    const std::wstring port;
    std::shared_ptr<SimBox> box;              // null: a foreign interface
    std::shared_ptr<OutputPacing> ownPacing;  // null: the bus's pacing
    const void* lockedBy = nullptr;           // the handle holding the exclusive lock of this presence
    bool onBus = true;
    bool portShown = true;    // false: opens and the listing name no port
    bool removed = false;     // the bus is gone
    uint64_t generation = 0;  // presences on the bus so far
    std::list<ReadQueue*> readers;
};

class SimHandle final : public platform::HidHandle {
public:
    SimHandle(std::shared_ptr<Slot> slot, platform::HidAccess access, std::shared_ptr<OutputPacing> pacing,
              bool exclusive)
        : m_slot(std::move(slot)), m_access(access), m_generation(m_slot->generation), m_pacing(std::move(pacing)) {
        if (m_access == platform::HidAccess::Read) m_slot->readers.push_back(&m_queue);
        if (exclusive) m_slot->lockedBy = this;
    }  // constructed with the clock's Mutex() held
    ~SimHandle() override { Close(); }

    void Close() override {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (m_closed) return;
        m_closed = true;
        if (m_slot->lockedBy == this) m_slot->lockedBy = nullptr;
        m_slot->readers.remove(&m_queue);
        m_queue.reports.clear();
        clock.NotifyAll();
    }

protected:
    bool DoRead(uint8_t* buffer, size_t length, size_t& received) override {
        if (m_access != platform::HidAccess::Read || buffer == nullptr) return false;
        if (length != m_slot->info.inputReportLength || length == 0) return false;
        platform::Clock& clock = CurrentClock();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        const std::function<bool()> ready = [this] { return Gone() || !m_queue.reports.empty(); };
        clock.Wait(lock, ready, platform::kInfinite);
        if (Gone()) return false;
        const std::vector<uint8_t>& report = m_queue.reports.front();
        std::copy(report.begin(), report.end(), buffer);
        received = report.size();
        m_queue.reports.pop_front();
        return true;
    }

    bool DoWrite(const uint8_t* report, size_t length) override {
        if (m_access != platform::HidAccess::Write || report == nullptr) return false;
        if (length != m_slot->info.outputReportLength || length == 0) return false;
        std::shared_ptr<SimBox> box;
        {
            std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
            if (Gone()) return false;
            box = m_slot->box;
        }
        m_pacing->Admit();
        if (!box) return true;  // a foreign interface takes the report and never answers
        return box->HandleOutputReport(report, length);
    }

private:
    // With the clock's Mutex() held.
    bool Gone() const { return m_closed || m_slot->generation != m_generation || !m_slot->onBus; }

    const std::shared_ptr<Slot> m_slot;
    const platform::HidAccess m_access;
    const uint64_t m_generation;
    const std::shared_ptr<OutputPacing> m_pacing;
    bool m_closed = false;  // guarded by the clock's Mutex()
    ReadQueue m_queue;      // guarded by the clock's Mutex()
};

platform::HidDeviceInfo InfoOf(const BoxConfig& config) {
    platform::HidDeviceInfo info;
    info.path = config.path;
    info.vendorId = config.vendorId;
    info.productId = config.productId;
    info.capabilitiesValid = true;
    info.inputReportLength = config.inputReportLength;
    info.outputReportLength = config.outputReportLength;
    info.serialNumber = config.serialNumber;
    info.productString = config.productString;
    return info;
}

}  // namespace

// Guarded by the clock's Mutex().
struct SimBus::Impl {
    std::vector<std::shared_ptr<Slot>> slots;  // in listing order
    std::vector<std::shared_ptr<Slot>> boxes;  // the slots that hold a box, in the order added
    struct OpenFailure {
        std::wstring reason;
        platform::HidOpenError error;
    };
    std::map<std::wstring, OpenFailure> openFailures;
    std::shared_ptr<OutputPacing> pacing = std::make_shared<OutputPacing>();

    // The lowest of "1", "2", ... from the count of interfaces on that no interface sits on.
    std::wstring FreePort() const {
        for (size_t number = slots.size() + 1;; ++number) {
            const std::wstring port = std::to_wstring(number);
            if (std::none_of(slots.begin(), slots.end(), [&](const auto& slot) { return slot->port == port; }))
                return port;
        }
    }
};

SimBus::SimBus() : m_impl(std::make_unique<Impl>()) {}

SimBus::~SimBus() {
    std::vector<std::shared_ptr<SimBox>> boxes;
    {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        for (const auto& slot : m_impl->slots) {
            slot->removed = true;
            slot->onBus = false;
            ++slot->generation;
            if (slot->box) boxes.push_back(std::move(slot->box));
        }
        clock.NotifyAll();
    }
    // Outside the clock's Mutex(): a box's destruction joins its timeline.
    for (const auto& box : boxes) box->AttachPort(nullptr);
}

SimBox& SimBus::AddBox(const BoxConfig& config) {
    std::wstring port;
    {
        std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
        port = m_impl->FreePort();
    }
    return AddBox(config, port);
}

SimBox& SimBus::AddBox(const BoxConfig& config, const std::wstring& port) {
    auto box = std::make_shared<SimBox>(config);  // starts its timeline: not under the clock's Mutex()
    auto slot = std::make_shared<Slot>(InfoOf(box->Config()), port);
    slot->box = box;
    slot->onBus = !StartsOffTheBus(box->Config());  // before the port: a scripted arrival reaches the slot
    box->AttachPort(slot.get());
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    switch (box->Config().presence) {
        case Presence::OnBus:
            break;
        case Presence::Absent:  // never listed, never opened
            slot->onBus = false;
            slot->removed = true;
            break;
        case Presence::OpenFails:
            m_impl->openFailures[slot->info.path] =
                Impl::OpenFailure{L"the box does not open", platform::HidOpenError::Other};
            break;
    }
    m_impl->slots.push_back(slot);
    m_impl->boxes.push_back(slot);
    return *box;
}

void SimBus::AddForeignInterface(const platform::HidDeviceInfo& info) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->slots.push_back(std::make_shared<Slot>(info, m_impl->FreePort()));
}

SimBox& SimBus::Box(size_t index) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    return *m_impl->boxes.at(index)->box;
}

size_t SimBus::BoxCount() const {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    return m_impl->boxes.size();
}

void SimBus::SetOpenFailure(const std::wstring& path, const std::wstring& reason, platform::HidOpenError error) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->openFailures[path] = Impl::OpenFailure{reason, error};
}

void SimBus::ClearOpenFailure(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->openFailures.erase(path);
}

void SimBus::ShowPort(const SimBox& box, bool shown) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    for (const auto& slot : m_impl->boxes) {
        if (slot->box.get() == &box) slot->portShown = shown;
    }
}

std::vector<platform::HidBoxIdentity> SimBus::PresentBoxes() const {
    std::vector<platform::HidBoxIdentity> boxes;
    for (const auto& slot : m_impl->slots) {
        if (slot->onBus) boxes.push_back(slot->Identity());
    }
    return boxes;
}

void SimBus::SetOutputPacing(std::chrono::nanoseconds interval) { m_impl->pacing->SetInterval(interval); }

void SimBus::SetBoxOutputPacing(const SimBox& box, std::chrono::nanoseconds interval) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    for (const auto& slot : m_impl->boxes) {
        if (slot->box.get() != &box) continue;
        if (interval.count() <= 0) {
            slot->ownPacing.reset();
        } else {
            slot->ownPacing = std::make_shared<OutputPacing>();
            slot->ownPacing->SetInterval(interval);
        }
        return;
    }
}

void SimBus::RunDueEvents() {
    std::vector<std::shared_ptr<SimBox>> boxes;
    {
        std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
        for (const auto& slot : m_impl->boxes) {
            if (slot->box) boxes.push_back(slot->box);
        }
    }
    for (const auto& box : boxes) box->RunDueEvents();
}

std::vector<platform::HidDeviceInfo> SimBus::Enumerate(uint16_t vendorId, uint16_t productId) {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    std::vector<platform::HidDeviceInfo> present;
    for (const auto& slot : m_impl->slots) {
        if (!slot->onBus) continue;
        if (slot->info.vendorId != vendorId || slot->info.productId != productId) continue;
        present.push_back(slot->info);
        present.back().box = slot->Identity();
    }
    return present;
}

platform::HidOpenResult SimBus::OpenInterface(const std::wstring& path, platform::HidAccess access,
                                              const platform::HidOpenOptions& options) {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    platform::HidOpenResult result;
    const auto failure = m_impl->openFailures.find(path);
    if (failure != m_impl->openFailures.end()) {
        result.error = failure->second.error;
        result.reason = failure->second.reason;
        return result;
    }
    for (const auto& slot : m_impl->slots) {
        if (!slot->onBus || slot->info.path != path) continue;
        // A twin with the same path on another port is another box.
        if (!platform::AcceptsBox(options, slot->Identity(), [this] { return PresentBoxes(); })) continue;
        if (options.exclusive && slot->lockedBy != nullptr) {
            result.error = platform::HidOpenError::AnotherInstance;
            result.reason = L"another instance holds the box on port " + slot->port;
            return result;
        }
        result.handle = std::make_shared<SimHandle>(slot, access, slot->ownPacing ? slot->ownPacing : m_impl->pacing,
                                                    options.exclusive);
        result.box = slot->Identity();
        result.serialUnique = platform::SerialIsUnique(result.box, PresentBoxes());
        return result;
    }
    result.error = platform::HidOpenError::Absent;
    result.reason = L"no such device";
    return result;
}

}  // namespace sim
