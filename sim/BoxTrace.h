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
// path, input and output are required, unknown keys are skipped); every
// later line that begins with '#' is skipped. Time stamps never go backwards;
// an OUT line has the box's output report length; FAILED follows an OUT line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr size_t kMaxTraceBytes = size_t{256} << 20;  // a whole pass of a 128-byte box is about 10 MiB
constexpr size_t kMaxTraceReportBytes = 1024;
constexpr size_t kMaxTraceValueBytes = 512;  // one value of the "# box" line, decoded

struct TraceBoxInfo {
    std::wstring bus, port, serialNumber, path, productString;
    uint16_t vendorId = 0, productId = 0;
    uint16_t inputReportLength = 0, outputReportLength = 0;  // report-ID byte included
};

struct TraceEvent {
    enum class Kind { Open, Out, In, Failed };
    Kind kind = Kind::Out;
    size_t line = 0;  // 1-based line number in the file
    uint64_t ms = 0;
    std::vector<uint8_t> report;  // Out, In: report ID first
};

struct BoxTrace {
    TraceBoxInfo box;
    std::vector<TraceEvent> events;  // in file order
};

// False on the first line that breaks the format; `error` then reads
// "line N: why".
bool ParseBoxTrace(std::string_view text, BoxTrace& trace, std::string& error);

// Reads and parses a trace file: a regular file (never a FIFO or a device)
// of at most kMaxTraceBytes. `error` names the file's problem or the line.
bool ReadBoxTraceFile(const std::filesystem::path& fileName, BoxTrace& trace, std::string& error);

}  // namespace sim
