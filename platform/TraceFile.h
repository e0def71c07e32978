// Wire trace: every HID report the tool sends or receives, one line each, in
// a text file for support (`--trace FILE`).
//
// Line format (one report, '\n'-terminated):
//
//     <ms> <dir> <hex>
//
//   <ms>   milliseconds since the program started, decimal, from the steady
//          clock (never the virtual clock of the tests; not wall time)
//   <dir>  OUT for a report the tool writes, IN for one it has read
//   <hex>  the report exactly as the tool holds it, report ID first, two
//          lower-case hex digits per byte, no separators. The tool passes
//          whole report buffers, so a box with 128-byte reports gives 256
//          digits; a shorter report gives exactly its own length's digits.
//
// Example: "1234 OUT 00100300..." (report ID 0, command 16, sequence 3, ...).
// Reports of command code 0, which the reader drops, are traced too: the sink
// sits below every filter of the device logic.
//
// Besides the reports, so that a trace can be replayed as a box:
//
//     # box bus=sim vendor=1209 product=0001 port=1 serial=SIM0001 path=... input=128 output=128 name=...
//                  the first line, written when the box is first opened: the
//                  box of the file. Values are UTF-8 with '%', space, '=',
//                  control and non-ASCII bytes as %XX. Readers skip every line
//                  that begins with '#'.
//     <ms> OPEN    the tool opened the box (first open and each after a return)
//     <ms> FAILED  the write of the OUT line just above failed
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Hid.h"
#include "platform/WritableFile.h"

namespace platform {

// The steady-clock time point taken when the program started (during static
// initialisation); the origin of every trace time stamp.
std::chrono::steady_clock::time_point ProgramStartTime();

// Milliseconds of the steady clock since ProgramStartTime().
uint64_t MillisecondsSinceProgramStart();

class TraceFile final : public HidTraceSink {
public:
    using MillisecondSource = std::function<uint64_t()>;

    // Creates `fileName` for writing, or empties it, the safe way of
    // platform/WritableFile.h (no link, FIFO, device, second name or foreign
    // owner). Returns null when the file cannot be created or is refused;
    // `reason` (if given) then holds one line naming the file and why. `now` supplies the time stamps; by
    // default MillisecondsSinceProgramStart.
    static std::unique_ptr<TraceFile> Create(const std::filesystem::path& fileName, std::wstring* reason,
                                             MillisecondSource now = MillisecondsSinceProgramStart);
    // The same for the file `name` in a folder held open (several traces in
    // one folder named once: WritableFolder::OpenFromStart).
    static std::unique_ptr<TraceFile> Create(const WritableFolder& folder, const std::filesystem::path& name,
                                             std::wstring* reason,
                                             MillisecondSource now = MillisecondsSinceProgramStart);

    // Closes the file. Switch tracing off (SetHidTraceSink(nullptr)) and end
    // every read and write first: a report in flight still reaches the sink.
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Writes one line and flushes it, so a trace survives a crash of the tool.
    // Safe to call from several threads at once (reader thread and worker);
    // lines never interleave.
    void OnReport(bool output, const uint8_t* report, size_t length) override;
    void OnWriteFailed(const uint8_t* report, size_t length) override;
    // The first open writes the "# box" line, every open an OPEN line.
    void OnBoxOpened(const HidDeviceInfo& info, const HidBoxIdentity& box) override;

    // The "# box" line for a box, without its line feed.
    static std::string BoxLine(const HidDeviceInfo& info, const HidBoxIdentity& box);

    // The serial number of the box the "# box" line names; false while no
    // box has been opened. Any thread.
    bool NamedBoxSerial(std::wstring& serialNumber);

    // Flushes and closes the file. Returns false when any line could not be
    // written or the file could not be closed (disk full, I/O error); `reason`
    // then says why. Later reports are dropped. Idempotent: a second call
    // returns the first call's verdict.
    bool Close(std::wstring* reason);

private:
    TraceFile(std::FILE* file, std::wstring fileName, MillisecondSource now);
    static std::unique_ptr<TraceFile> Created(std::FILE* file, const std::filesystem::path& fileName,
                                              const std::wstring& why, std::wstring* reason, MillisecondSource now);
    void WriteLine();                    // m_line, with the lock held
    void WriteEvent(const char* event);  // "<ms> <event>", with the lock held

    std::mutex m_lock;            // guards everything below
    std::FILE* m_file = nullptr;  // null once closed
    std::wstring m_fileName;
    MillisecondSource m_now;
    int m_firstError = 0;      // errno of the first failed write; 0 = none
    std::string m_line;        // reused line buffer
    bool m_boxNamed = false;   // the "# box" line is written
    std::wstring m_boxSerial;  // the serial number of that box
};

}  // namespace platform
