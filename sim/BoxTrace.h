// A wire trace (`--trace FILE`) read back as the record of one box, so that
// the simulated bus can replay it (TraceReplay.h). The file is outside input:
// every size is bounded, and a line that breaks the format is an error that
// names its line number, never a crash.
//
//     # box bus=sim vendor=1209 product=0001 port=1 serial=SIM0001 path=... input=128 output=128 name=...
//     <ms> OPEN
//     <ms> OUT <hex>
//     <ms> IN <hex>
//     <ms> FAILED
//
// The first line names the box (values %XX-escaped UTF-8; vendor, product,
// path, input and output are required, unknown keys are skipped; the path
// holds no control character once decoded, since it reaches the device log
// as it stands); every later line that begins with '#' is skipped. Time
// stamps never go backwards; an OUT line has the box's output report length
// (an IN line at most the input report length: a short read); FAILED follows
// an OUT line. An error quotes a piece of the file only with its control
// characters and backslashes escaped as \xNN.
//
// The file is read as a stream (BoxTraceReader), and what is kept of it is
// compact: per event line one 24-byte record, per report its bytes, in blocks
// that grow without copying (BlockStore.h). So a trace holds at most about
// four times the bytes of its file (the shortest event line, "0 OPEN", has 7
// bytes), and never the file's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "sim/BlockStore.h"

namespace sim {

constexpr size_t kMaxTraceBytes = size_t{256} << 20;  // a whole pass of a 128-byte box is about 10 MiB
constexpr size_t kMaxTraceReportBytes = 1024;
constexpr size_t kMaxTraceValueBytes = 512;  // one value of the "# box" line, decoded
// The longest line a trace can use: the box line (event lines are shorter).
constexpr size_t kMaxTraceLineChars = 16 * kMaxTraceValueBytes;

struct TraceBoxInfo {
    std::wstring bus, port, serialNumber, path, productString;
    uint16_t vendorId = 0, productId = 0;
    uint16_t inputReportLength = 0, outputReportLength = 0;  // report-ID byte included
};

struct TraceEvent {
    enum class Kind : uint8_t { Open, Out, In, Failed };
    uint64_t ms = 0;
    const uint8_t* report = nullptr;  // Out, In: the report, report ID first (held by the trace)
    uint32_t line = 0;                // 1-based line number in the file
    uint16_t reportLength = 0;
    Kind kind = Kind::Out;

    std::span<const uint8_t> Report() const { return {report, reportLength}; }
};
static_assert(sizeof(TraceEvent) <= 24, "one event line of at least 7 bytes keeps at most 24");

struct BoxTrace {
    static constexpr size_t kEventsPerBlock = 1024;

    TraceBoxInfo box;
    BlockList<TraceEvent, kEventsPerBlock> events;  // in file order
    ByteBlocks reports;                             // the bytes of the events' reports

    // What the trace holds in memory beyond its box line.
    size_t HeldBytes() const { return events.HeldBytes() + reports.HeldBytes(); }
};
static_assert(kMaxTraceReportBytes <= ByteBlocks::kBlockBytes, "a report is kept in one piece");

// Reads a trace from its text in pieces of any size, in order (a file's
// chunks, or the whole text at once), into `trace`. Between pieces it holds
// at most the start of one line (kMaxTraceLineChars and its line end); the
// rest of a longer line is counted, not kept.
class BoxTraceReader {
public:
    explicit BoxTraceReader(BoxTrace& trace);

    // False on the first line that breaks the format (or when the text passes
    // kMaxTraceBytes); `error` then reads "line N: why". Every later call
    // fails with the same error.
    bool Feed(std::string_view text, std::string& error);
    // The end of the text: its last line, when no line end follows it.
    bool Finish(std::string& error);

    // The bytes of text the reader holds between pieces (the start of the
    // line read so far).
    size_t HeldBytes() const { return m_line.capacity(); }

private:
    bool Line(std::string_view line, size_t length, std::string& error);
    bool Fail(std::string why, std::string& error);

    BoxTrace& m_trace;
    std::string m_line;       // the start of the line read so far
    size_t m_lineLength = 0;  // its whole length so far
    size_t m_textBytes = 0;
    size_t m_lineNumber = 0;
    uint64_t m_lastMs = 0;
    bool m_lastWasOpenWrite = false;  // the last report line was an OUT line without a FAILED line yet
    std::string m_error;              // set: the text broke the format
};

// False on the first line that breaks the format; `error` then reads
// "line N: why".
bool ParseBoxTrace(std::string_view text, BoxTrace& trace, std::string& error);

// Reads and parses a trace file: a regular file (never a FIFO or a device,
// nor one swapped in after the name was checked) of at most kMaxTraceBytes,
// read in chunks. `error` names the file's problem or the line.
bool ReadBoxTraceFile(const std::filesystem::path& fileName, BoxTrace& trace, std::string& error);

}  // namespace sim
