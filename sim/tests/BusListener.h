// Test helper: a reader of one box's input reports on the simulated bus, on
// its own participating thread, so a test can wait for an answer with a
// bound (virtual time) instead of blocking on a read that may never end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Hid.h"

namespace sim::test {

using Report = std::vector<uint8_t>;

class BusListener {
public:
    // Opens `path` for reading on the current HID backend; Opened() says whether it worked.
    BusListener(const std::wstring& path, size_t inputReportLength);
    ~BusListener();
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;

    bool Opened() const { return m_handle != nullptr; }
    // The next report not yet taken, waiting at most `timeoutMs` (virtual). The
    // virtual clock does not move on while the reader can still run, so 1 ms
    // is enough for whatever is already on its way.
    std::optional<Report> Next(uint32_t timeoutMs = 300);
    // True once the read loop has ended (the handle failed: box gone or closed),
    // waiting at most `timeoutMs`; the virtual clock does not move on while the
    // loop can still run, so 1 ms means "without waiting for any timed event".
    bool Ended(uint32_t timeoutMs = 0);
    void Close();

private:
    void Run();

    std::shared_ptr<platform::HidHandle> m_handle;
    size_t m_length;
    // Guarded by the clock's Mutex().
    std::vector<Report> m_reports;
    size_t m_taken = 0;
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace sim::test
