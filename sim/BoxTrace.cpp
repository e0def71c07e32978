#include "sim/BoxTrace.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "platform/Text.h"

namespace sim {

namespace {

// The longest line of a trace that holds a report: a stamp, a word, the hex.
constexpr size_t kMaxLineChars = 64 + 2 * kMaxTraceReportBytes;
constexpr size_t kMaxBoxLineChars = 16 * kMaxTraceValueBytes;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return code == std::errc() && end == text.data() + text.size();
}

bool DecodeValue(std::string_view text, std::wstring& value) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;  // "%" or "%X" at the end
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (bytes.size() > kMaxTraceValueBytes) return false;
    value = platform::FromUtf8(bytes);
    return true;
}

bool ParseBoxLine(std::string_view line, TraceBoxInfo& box, std::string& why) {
    constexpr std::string_view kStart = "# box";
    if (line.substr(0, kStart.size()) != kStart || (line.size() > kStart.size() && line[kStart.size()] != ' ')) {
        why = "the first line does not name the box (\"# box ...\")";
        return false;
    }
    if (line.size() > kMaxBoxLineChars) {
        why = "the box line is longer than " + std::to_string(kMaxBoxLineChars) + " characters";
        return false;
    }
    bool haveVendor = false, haveProduct = false, havePath = false, haveInput = false, haveOutput = false;
    std::string_view rest = line.substr(kStart.size());
    while (!rest.empty()) {
        if (rest.front() == ' ') {
            rest.remove_prefix(1);
            continue;
        }
        const size_t end = rest.find(' ');
        const std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            why = '"';
            why += field.substr(0, 40);
            why += "\" is not KEY=VALUE";
            return false;
        }
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        const std::string name(key.substr(0, 40));
        bool ok = true;
        if (key == "vendor") {
            ok = value.size() <= 4 && ParseNumber(value, box.vendorId, 16);
            haveVendor = true;
        } else if (key == "product") {
            ok = value.size() <= 4 && ParseNumber(value, box.productId, 16);
            haveProduct = true;
        } else if (key == "input" || key == "output") {
            uint32_t length = 0;
            ok = value.size() <= 5 && ParseNumber(value, length) && length >= 1 && length <= kMaxTraceReportBytes;
            if (ok) {
                (key == "input" ? box.inputReportLength : box.outputReportLength) = static_cast<uint16_t>(length);
            }
            (key == "input" ? haveInput : haveOutput) = true;
            if (!ok) {
                why = name + " needs a report length from 1 to " + std::to_string(kMaxTraceReportBytes);
                return false;
            }
        } else if (key == "bus") {
            ok = DecodeValue(value, box.bus);
        } else if (key == "port") {
            ok = DecodeValue(value, box.port);
        } else if (key == "serial") {
            ok = DecodeValue(value, box.serialNumber);
        } else if (key == "path") {
            ok = DecodeValue(value, box.path) && !box.path.empty();
            havePath = true;
        } else if (key == "name") {
            ok = DecodeValue(value, box.productString);
        }
        // Other keys: written by a later build, not needed here.
        if (!ok) {
            why = "the value of " + name + " is not valid";
            return false;
        }
    }
    const char* missing = !haveVendor    ? "vendor"
                          : !haveProduct ? "product"
                          : !havePath    ? "path"
                          : !haveInput   ? "input"
                          : !haveOutput  ? "output"
                                         : nullptr;
    if (missing != nullptr) {
        why = std::string("the box line has no ") + missing + "=";
        return false;
    }
    return true;
}

bool ParseHex(std::string_view hex, std::vector<uint8_t>& bytes) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxTraceReportBytes) return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// One line after the first: an event, or a why.
bool ParseEventLine(std::string_view line, const TraceBoxInfo& box, TraceEvent& event, std::string& why) {
    if (line.size() > kMaxLineChars) {
        why = "longer than " + std::to_string(kMaxLineChars) + " characters";
        return false;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || !ParseNumber(line.substr(0, space), event.ms)) {
        why = "does not begin with a time in milliseconds";
        return false;
    }
    std::string_view rest = line.substr(space + 1);
    const size_t second = rest.find(' ');
    const std::string_view word = rest.substr(0, second);
    const std::string_view hex = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    if (word == "OPEN" || word == "FAILED") {
        if (second != std::string_view::npos) {
            why = "text after " + std::string(word);
            return false;
        }
        event.kind = word == "OPEN" ? TraceEvent::Kind::Open : TraceEvent::Kind::Failed;
        return true;
    }
    if (word != "OUT" && word != "IN") {
        why = "neither OUT, IN, OPEN nor FAILED after the time";
        return false;
    }
    event.kind = word == "OUT" ? TraceEvent::Kind::Out : TraceEvent::Kind::In;
    if (!ParseHex(hex, event.report)) {
        why =
            "the report is not an even number of hex digits (at most " + std::to_string(2 * kMaxTraceReportBytes) + ")";
        return false;
    }
    const size_t expected = event.kind == TraceEvent::Kind::Out ? box.outputReportLength : box.inputReportLength;
    if (event.kind == TraceEvent::Kind::Out ? event.report.size() != expected : event.report.size() > expected) {
        why = std::string(event.kind == TraceEvent::Kind::Out ? "an output report of " : "an input report of ") +
              std::to_string(event.report.size()) + " bytes; the box's has " + std::to_string(expected);
        return false;
    }
    return true;
}

}  // namespace

bool ParseBoxTrace(std::string_view text, BoxTrace& trace, std::string& error) {
    trace = BoxTrace{};
    if (text.size() > kMaxTraceBytes) {
        error = "the trace is larger than " + std::to_string(kMaxTraceBytes >> 20) + " MiB";
        return false;
    }
    size_t lineNumber = 0;
    uint64_t lastMs = 0;
    bool lastWasOpenWrite = false;  // the last report line was an OUT line without a FAILED line yet
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string why;
        if (lineNumber == 1) {
            if (!ParseBoxLine(line, trace.box, why)) {
                error = "line 1: " + why;
                return false;
            }
            continue;
        }
        if (!line.empty() && line.front() == '#') continue;
        TraceEvent event;
        event.line = lineNumber;
        if (line.empty()) {
            why = "an empty line";
        } else if (ParseEventLine(line, trace.box, event, why)) {
            if (event.ms < lastMs) {
                why = "the time goes backwards";
            } else if (event.kind == TraceEvent::Kind::Failed && !lastWasOpenWrite) {
                why = "FAILED without an OUT line before it";
            }
        }
        if (!why.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        lastMs = event.ms;
        if (event.kind == TraceEvent::Kind::Out) lastWasOpenWrite = true;
        if (event.kind == TraceEvent::Kind::Failed || event.kind == TraceEvent::Kind::Open) lastWasOpenWrite = false;
        trace.events.push_back(std::move(event));
    }
    if (lineNumber == 0) {
        error = "line 1: the trace is empty";
        return false;
    }
    return true;
}

bool ReadBoxTraceFile(const std::filesystem::path& fileName, BoxTrace& trace, std::string& error) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(fileName, code);
    if (code || !std::filesystem::is_regular_file(status)) {
        error = code ? "cannot read it: " + code.message() : "not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(fileName, code);
    if (code || size > kMaxTraceBytes) {
        error =
            code ? "cannot read it: " + code.message() : "larger than " + std::to_string(kMaxTraceBytes >> 20) + " MiB";
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        error = "cannot read it";
        return false;
    }
    return ParseBoxTrace(text, trace, error);
}

}  // namespace sim
