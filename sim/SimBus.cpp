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
        std::this_thread::sleep_until(slot);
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
    explicit Slot(platform::HidDeviceInfo deviceInfo) : info(std::move(deviceInfo)) {}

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
        ++generation;  // every handle of the old presence fails from now on
        clock.NotifyAll();
    }
    void ReturnToBus() override {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (!removed) onBus = true;
        clock.NotifyAll();
    }

    const platform::HidDeviceInfo info;
    std::shared_ptr<SimBox> box;  // null: a foreign interface
    bool onBus = true;
    bool removed = false;         // the bus is gone
    uint64_t generation = 0;      // presences on the bus so far
    std::list<ReadQueue*> readers;
};

class SimHandle final : public platform::HidHandle {
public:
    SimHandle(std::shared_ptr<Slot> slot, platform::HidAccess access, std::shared_ptr<OutputPacing> pacing)
        : m_slot(std::move(slot)), m_access(access), m_generation(m_slot->generation), m_pacing(std::move(pacing)) {
        if (m_access == platform::HidAccess::Read) m_slot->readers.push_back(&m_queue);
    }  // constructed with the clock's Mutex() held
    ~SimHandle() override { Close(); }

    void Close() override {
        platform::Clock& clock = CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (m_closed) return;
        m_closed = true;
        m_slot->readers.remove(&m_queue);
        m_queue.reports.clear();
        clock.NotifyAll();
    }

protected:
    bool DoRead(uint8_t* buffer, size_t length) override {
        if (m_access != platform::HidAccess::Read || buffer == nullptr) return false;
        if (length != m_slot->info.inputReportLength || length == 0) return false;
        platform::Clock& clock = CurrentClock();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        const std::function<bool()> ready = [this] { return Gone() || !m_queue.reports.empty(); };
        clock.Wait(lock, ready, platform::kInfinite);
        if (Gone()) return false;
        const std::vector<uint8_t>& report = m_queue.reports.front();
        std::copy(report.begin(), report.end(), buffer);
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
    std::map<std::wstring, std::wstring> openFailures;
    std::shared_ptr<OutputPacing> pacing = std::make_shared<OutputPacing>();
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
    auto box = std::make_shared<SimBox>(config);  // starts its timeline: not under the clock's Mutex()
    auto slot = std::make_shared<Slot>(InfoOf(box->Config()));
    slot->box = box;
    box->AttachPort(slot.get());
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->slots.push_back(slot);
    m_impl->boxes.push_back(slot);
    return *box;
}

void SimBus::AddForeignInterface(const platform::HidDeviceInfo& info) {
    auto slot = std::make_shared<Slot>(info);
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->slots.push_back(slot);
}

SimBox& SimBus::Box(size_t index) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    return *m_impl->boxes.at(index)->box;
}

size_t SimBus::BoxCount() const {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    return m_impl->boxes.size();
}

void SimBus::SetOpenFailure(const std::wstring& path, const std::wstring& reason) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->openFailures[path] = reason;
}

void SimBus::ClearOpenFailure(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    m_impl->openFailures.erase(path);
}

void SimBus::SetOutputPacing(std::chrono::nanoseconds interval) { m_impl->pacing->SetInterval(interval); }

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

std::vector<platform::HidDeviceInfo> SimBus::Enumerate() {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    std::vector<platform::HidDeviceInfo> present;
    for (const auto& slot : m_impl->slots) {
        if (slot->onBus) present.push_back(slot->info);
    }
    return present;
}

std::shared_ptr<platform::HidHandle> SimBus::Open(const std::wstring& path, platform::HidAccess access,
                                                  std::wstring* reason) {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(CurrentClock().Mutex());
    const auto failure = m_impl->openFailures.find(path);
    if (failure != m_impl->openFailures.end()) {
        if (reason != nullptr) *reason = failure->second;
        return nullptr;
    }
    for (const auto& slot : m_impl->slots) {
        if (slot->onBus && slot->info.path == path) {
            return std::make_shared<SimHandle>(slot, access, m_impl->pacing);
        }
    }
    if (reason != nullptr) *reason = L"no such device";
    return nullptr;
}

}  // namespace sim
