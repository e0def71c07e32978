#include "sim/BoxTrace.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include "platform/RegularFileReader.h"
#include "platform/Text.h"

namespace sim {

namespace {

// The longest line of a trace that holds a report: a stamp, a word, the hex.
constexpr size_t kMaxLineChars = 64 + 2 * kMaxTraceReportBytes;
// The box line is held to the reader's general bound kMaxTraceLineChars, while event lines use
// kMaxLineChars above.
constexpr size_t kMaxBoxLineChars = kMaxTraceLineChars;
// What the reader keeps of a line: enough to tell the longest line allowed,
// with its carriage return, from a longer one.
constexpr size_t kMaxKeptLineChars = kMaxTraceLineChars + 1;
constexpr size_t kQuotedChars = 40;  // of a piece of the file in an error
// The file is read and fed in pieces of this size, and Feed joins any line that straddles two
// pieces.
constexpr size_t kReadChunkBytes = 64 * 1024;

// Gives the value of one hex digit in either case, or -1 for any other character, which every
// caller treats as a parse failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    // Demanding that the parse end at the end of the text rejects trailing characters: "12x"
    // fails, while "0012" gives 12. A value too large for Number makes from_chars report an error,
    // so it fails too.
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return code == std::errc() && end == text.data() + text.size();
}

// A piece of the file as an error quotes it: at most kQuotedChars bytes, with
// control characters and backslashes as \xNN (the way box text is shown).
std::string Quoted(std::string_view text) {
    // The cut is made on bytes before the UTF-8 conversion and escaping, so once each control
    // character becomes \xNN the quoted text can be longer than kQuotedChars.
    return platform::ToUtf8(platform::EscapeControlCharacters(platform::FromUtf8(text.substr(0, kQuotedChars))));
}

// Percent-decodes a value from the box line: each %HH becomes one byte, every other byte is kept
// as it is, and the result is read as UTF-8. For example, "a%20b" gives "a b".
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
    // The bound applies to the decoded bytes, not to the encoded text, which may be up to three
    // times as long.
    if (bytes.size() > kMaxTraceValueBytes) return false;
    value = platform::FromUtf8(bytes);
    return true;
}

// `line` is the first line; `length` its whole length (longer than `line`
// only for a line too long for any use).
bool ParseBoxLine(std::string_view line, size_t length, TraceBoxInfo& box, std::string& why) {
    constexpr std::string_view kStart = "# box";
    // Accepts "# box" alone or followed by a space, so "# boxes" fails.
    if (line.substr(0, kStart.size()) != kStart || (line.size() > kStart.size() && line[kStart.size()] != ' ')) {
        why = "the first line does not name the box (\"# box ...\")";
        return false;
    }
    // The prefix is checked first, so a first line that is not a box line gets that message even
    // when it is long. `length` can exceed line.size() when the reader kept only part of the line.
    if (length > kMaxBoxLineChars) {
        why = "the box line is longer than " + std::to_string(kMaxBoxLineChars) + " characters";
        return false;
    }
    bool haveVendor = false, haveProduct = false, havePath = false, haveInput = false, haveOutput = false;
    std::string_view rest = line.substr(kStart.size());
    // Fields are split on spaces, and extra spaces are skipped one at a time, so "a=1  b=2" still
    // gives two fields.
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
            why = '"' + Quoted(field) + "\" is not KEY=VALUE";
            return false;
        }
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        const std::string name(key);  // one of the keys below wherever it is named
        bool ok = true;
        if (key == "vendor") {
            // At most four hex digits; from_chars refuses a value too large for the field. A key
            // given twice is parsed twice, and the later value wins.
            ok = value.size() <= 4 && ParseNumber(value, box.vendorId, 16);
            haveVendor = true;
        } else if (key == "product") {
            ok = value.size() <= 4 && ParseNumber(value, box.productId, 16);
            haveProduct = true;
        } else if (key == "input" || key == "output") {
            uint32_t reportLength = 0;
            // The report length must be decimal, from 1 to kMaxTraceReportBytes; the limit on its
            // digit count keeps the parse short before the range check. This key returns its own
            // message instead of the generic one at the end.
            ok = value.size() <= 5 && ParseNumber(value, reportLength) && reportLength >= 1 &&
                 reportLength <= kMaxTraceReportBytes;
            if (ok) {
                (key == "input" ? box.inputReportLength : box.outputReportLength) = static_cast<uint16_t>(reportLength);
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
            // Only path must be non-empty; bus, port, serial and name may all be empty.
            ok = DecodeValue(value, box.path) && !box.path.empty();
            havePath = true;
            // The device log writes the path as it stands: a line end in it
            // would start a forged line there.
            if (ok && std::any_of(box.path.begin(), box.path.end(), platform::IsControlCharacter)) {
                why = "the value of path holds a control character";
                return false;
            }
        } else if (key == "name") {
            ok = DecodeValue(value, box.productString);
        }
        // Other keys: written by a later build, not needed here.
        if (!ok) {
            why = "the value of " + name + " is not valid";
            return false;
        }
    }
    // Only the first missing required key is named, in this order; bus, port, serial and name are
    // optional.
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

// The report of an event, decoded into the trace's report store.
bool ParseHex(std::string_view hex, TraceEvent& event, ByteBlocks& reports) {
    // An empty, odd-length or too-long hex run is refused before any room is taken from the store.
    // For example, "0a1B" becomes the two bytes 0x0A and 0x1B.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxTraceReportBytes) return false;
    const size_t size = hex.size() / 2;
    // Append gives one contiguous run that stays in place, so event.report can point straight into
    // the store for the life of the trace.
    uint8_t* bytes = reports.Append(size);
    for (size_t i = 0; i < size; ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    event.report = bytes;
    event.reportLength = static_cast<uint16_t>(size);
    return true;
}

// One line after the first (`length` as for ParseBoxLine): an event, or a why.
bool ParseEventLine(std::string_view line, size_t length, BoxTrace& trace, TraceEvent& event, std::string& why) {
    // `length` is the line's real length, so a line the reader cut short is still judged by its
    // full size.
    if (length > kMaxLineChars) {
        why = "longer than " + std::to_string(kMaxLineChars) + " characters";
        return false;
    }
    const size_t space = line.find(' ');
    // The time is the text before the first space: "12 OUT ..." gives 12, while "12x OUT" fails.
    if (space == std::string_view::npos || !ParseNumber(line.substr(0, space), event.ms)) {
        why = "does not begin with a time in milliseconds";
        return false;
    }
    std::string_view rest = line.substr(space + 1);
    const size_t second = rest.find(' ');
    const std::string_view word = rest.substr(0, second);
    // Everything after the second space is taken as hex, so an extra space inside or after the
    // report makes the hex invalid.
    const std::string_view hex = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    // OPEN and FAILED carry no report, so any text after them, even a single trailing space, is
    // refused.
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
    if (!ParseHex(hex, event, trace.reports)) {
        why =
            "the report is not an even number of hex digits (at most " + std::to_string(2 * kMaxTraceReportBytes) + ")";
        return false;
    }
    // An answer may be shorter than the box's input reports (a short read);
    // a request is always whole.
    const TraceBoxInfo& box = trace.box;
    const size_t expected = event.kind == TraceEvent::Kind::Out ? box.outputReportLength : box.inputReportLength;
    // An OUT report must match outputReportLength exactly, while an IN report may be shorter than
    // inputReportLength but not longer. With input=64, for example, 10 bytes pass and 65 fail.
    if (event.kind == TraceEvent::Kind::Out ? event.reportLength != expected : event.reportLength > expected) {
        why = std::string(event.kind == TraceEvent::Kind::Out ? "an output report of " : "an input report of ") +
              std::to_string(event.reportLength) + " bytes; the box's has " + std::to_string(expected);
        return false;
    }
    return true;
}

// Shifts the byte bound down by 20 bits to give MiB, rounding down when the bound is not a whole
// number of MiB.
std::string LargerThanTheBound() { return "larger than " + std::to_string(kMaxTraceBytes >> 20) + " MiB"; }

}  // namespace

// Clears the caller's trace first, so it holds only what this reader parses.
BoxTraceReader::BoxTraceReader(BoxTrace& trace) : m_trace(trace) { m_trace = BoxTrace{}; }

// Records the failure so that every later Feed or Finish returns the same message without parsing
// anything more.
bool BoxTraceReader::Fail(std::string message, std::string& error) {
    m_error = std::move(message);
    error = m_error;
    return false;
}

bool BoxTraceReader::Feed(std::string_view text, std::string& error) {
    if (!m_error.empty()) return Fail(m_error, error);
    m_textBytes += text.size();
    // The running count covers the whole input, not just one piece, so text fed in many small
    // pieces is held to the same bound.
    if (m_textBytes > kMaxTraceBytes) return Fail("the trace is " + LargerThanTheBound(), error);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // When no partial line is pending and this piece holds a newline, the line is parsed where
        // it lies, without copying.
        if (m_lineLength == 0 && end != std::string_view::npos) {
            // A whole line inside this piece: read where it is.
            if (!Line(piece, piece.size(), error)) return false;
        } else {
            if (m_line.capacity() < kMaxKeptLineChars) m_line.reserve(kMaxKeptLineChars);
            // At most kMaxKeptLineChars bytes are kept, while m_lineLength keeps counting the real
            // length. With a limit L, a line of L characters plus '\r' keeps L+1 bytes equal to
            // its length, so Line strips the '\r' and the line passes; a line of L+1 real
            // characters fails.
            m_line.append(piece.substr(0, kMaxKeptLineChars - std::min(m_line.size(), kMaxKeptLineChars)));
            m_lineLength += piece.size();
            if (end == std::string_view::npos) break;  // the line goes on in the next piece
            const bool ok = Line(m_line, m_lineLength, error);
            m_line.clear();
            m_lineLength = 0;
            if (!ok) return false;
        }
        // Removing end+1 characters skips the newline; a piece with no newline has already left
        // the loop through the break above.
        text.remove_prefix(end + 1);
    }
    return true;
}

bool BoxTraceReader::Finish(std::string& error) {
    if (!m_error.empty()) return Fail(m_error, error);
    // A last line without a newline is still parsed here.
    if (m_lineLength > 0) {
        const bool ok = Line(m_line, m_lineLength, error);
        m_line.clear();
        m_lineLength = 0;
        if (!ok) return false;
    }
    // A text with no lines at all, not even the box line, is refused; a box line alone is a valid
    // trace with no events.
    if (m_lineNumber == 0) return Fail("line 1: the trace is empty", error);
    return true;
}

bool BoxTraceReader::Line(std::string_view line, size_t length, std::string& error) {
    ++m_lineNumber;
    // A trailing carriage return is removed only when the whole line was kept, so a CRLF trace
    // parses the same as an LF one.
    if (length == line.size() && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        --length;
    }
    std::string why;
    if (m_lineNumber == 1) {
        if (!ParseBoxLine(line, length, m_trace.box, why)) return Fail("line 1: " + why, error);
        return true;
    }
    // Lines after the first that start with '#' are skipped, though they still count toward the
    // line numbers in messages.
    if (!line.empty() && line.front() == '#') return true;
    TraceEvent event;
    event.line = static_cast<uint32_t>(m_lineNumber);  // a trace of kMaxTraceBytes has fewer lines
    if (length == 0) {
        why = "an empty line";
    } else if (ParseEventLine(line, length, m_trace, event, why)) {
        if (event.ms < m_lastMs) {
            why = "the time goes backwards";
        } else if (event.kind == TraceEvent::Kind::Failed && !m_lastWasOpenWrite) {
            why = "FAILED without an OUT line before it";
        }
    }
    if (!why.empty()) return Fail("line " + std::to_string(m_lineNumber) + ": " + why, error);
    // This state is updated only after the line is accepted, so a refused line changes only
    // m_error.
    m_lastMs = event.ms;
    if (event.kind == TraceEvent::Kind::Out) m_lastWasOpenWrite = true;
    if (event.kind == TraceEvent::Kind::Failed || event.kind == TraceEvent::Kind::Open) m_lastWasOpenWrite = false;
    m_trace.events.PushBack(event);
    return true;
}

bool ParseBoxTrace(std::string_view text, BoxTrace& trace, std::string& error) {
    BoxTraceReader reader(trace);
    // An oversized string is refused before any of it is parsed; Feed checks the same bound again
    // as it counts.
    if (text.size() > kMaxTraceBytes) {
        error = "the trace is " + LargerThanTheBound();
        return false;
    }
    return reader.Feed(text, error) && reader.Finish(error);
}

bool ReadBoxTraceFile(const std::filesystem::path& fileName, BoxTrace& trace, std::string& error) {
    // The name first, so that a device named on the command line is never
    // opened at all; the open then checks what it opened.
    std::error_code code;
    // std::filesystem::status follows symbolic links, so a link to a regular file passes this
    // check.
    const std::filesystem::file_status status = std::filesystem::status(fileName, code);
    if (code || !std::filesystem::is_regular_file(status)) {
        error = code ? "cannot read it: " + code.message() : "not a regular file";
        return false;
    }
    platform::RegularFileReader file;
    std::wstring reason;
    switch (file.Open(fileName, reason)) {
        case platform::RegularFileReader::OpenResult::Opened:
            break;
        case platform::RegularFileReader::OpenResult::NotRegularFile:
            error = "not a regular file";
            return false;
        case platform::RegularFileReader::OpenResult::Failed:
            error = "cannot read it: " + platform::ToUtf8(reason);
            return false;
    }
    // The size of the opened file is checked before any read. Feed still counts the bytes it gets,
    // so a file that grows while it is being read is held to the same bound.
    if (file.Size() > kMaxTraceBytes) {
        error = LargerThanTheBound();
        return false;
    }
    BoxTraceReader reader(trace);
    std::vector<char> chunk(kReadChunkBytes);
    for (;;) {
        size_t got = 0;
        if (!file.Read(chunk.data(), chunk.size(), got, reason)) {
            error = "cannot read it: " + platform::ToUtf8(reason);
            return false;
        }
        // A read that returns 0 bytes marks the end of the file.
        if (got == 0) break;
        if (!reader.Feed(std::string_view(chunk.data(), got), error)) return false;
    }
    return reader.Finish(error);
}

}  // namespace sim
