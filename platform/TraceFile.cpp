/*
 * Writes the wire trace. Each Create opens the file through the folder-relative open of
 * WritableFile.h and hands the stream to Created, which either builds a TraceFile or fills
 * `reason`. Each report, failure and open callback takes m_lock, formats one line into the shared
 * m_line buffer and passes it to WriteLine, which writes and flushes it and keeps only the first
 * errno. Close flushes and closes the stream, nulls m_file so later callbacks return at once, and
 * turns the kept errno into its verdict; the destructor calls it without a reason.
 */
#include "platform/TraceFile.h"

#include <cerrno>

#include "platform/FileNames.h"
#include "platform/SystemErrorText.h"
#include "platform/Text.h"
#include "platform/WritableFile.h"

namespace platform {

namespace {

// Taken during static initialisation of the program, before main runs.
const std::chrono::steady_clock::time_point g_programStart = std::chrono::steady_clock::now();

}  // namespace

std::chrono::steady_clock::time_point ProgramStartTime() { return g_programStart; }

// Counts from g_programStart, so every stamp in every trace shares one origin, and a steady clock
// does not step with changes to wall time.
uint64_t MillisecondsSinceProgramStart() {
    const auto elapsed = std::chrono::steady_clock::now() - g_programStart;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::unique_ptr<TraceFile> TraceFile::Create(const std::filesystem::path& fileName, std::wstring* reason,
                                             MillisecondSource now) {
    // Never through a link, never blocking on a FIFO, never someone else's
    // file: a name planted in a shared folder cannot redirect the trace.
    std::wstring why;
    std::FILE* file = OpenWritableFileFromStart(fileName, &why);
    return Created(file, fileName, why, reason, std::move(now));
}

std::unique_ptr<TraceFile> TraceFile::Create(const WritableFolder& folder, const std::filesystem::path& name,
                                             std::wstring* reason, MillisecondSource now) {
    std::wstring why;
    std::FILE* file = folder.OpenFromStart(name, &why);
    return Created(file, folder.Path() / name, why, reason, std::move(now));
}

std::unique_ptr<TraceFile> TraceFile::Created(std::FILE* file, const std::filesystem::path& fileName,
                                              const std::wstring& why, std::wstring* reason, MillisecondSource now) {
    // The name is turned into text before the null check because the failure message needs it too.
    const std::wstring wideName = PathText(fileName);
    if (file == nullptr) {
        // `why` is the open's own explanation, either the system's words or the rule's, and
        // completes this single line.
        if (reason != nullptr) *reason = Format(L"Cannot create the trace file %s: %s", wideName, why);
        return nullptr;
    }
    return std::unique_ptr<TraceFile>(new TraceFile(file, wideName, std::move(now)));
}

TraceFile::TraceFile(std::FILE* file, std::wstring fileName, MillisecondSource now)
    : m_file(file), m_fileName(std::move(fileName)), m_now(std::move(now)) {}

TraceFile::~TraceFile() { Close(nullptr); }

void TraceFile::OnReport(bool output, const uint8_t* report, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::lock_guard<std::mutex> guard(m_lock);
    // m_file is null after Close, so a report that arrives later is dropped instead of reaching a
    // closed stream.
    if (m_file == nullptr) return;

    // The stamp is taken under the lock, so the stamps of the file never go backwards.
    m_line = std::to_string(m_now());
    m_line += output ? " OUT " : " IN ";
    // Two lower-case digits per byte, high nibble first: the byte 0x3C gives '3' then 'c', so a
    // report of n bytes gives exactly 2n digits.
    for (size_t i = 0; i < length; ++i) {
        m_line += kDigits[report[i] >> 4];
        m_line += kDigits[report[i] & 0x0F];
    }
    m_line += '\n';
    WriteLine();
}

void TraceFile::WriteLine() {
    // errno is cleared first so that a value left over from an earlier call is not blamed; when
    // the failing call sets none, EIO is recorded instead.
    errno = 0;
    if (std::fwrite(m_line.data(), 1, m_line.size(), m_file) != m_line.size() || std::fflush(m_file) != 0) {
        // Only the first failure is kept; later lines are still attempted, and Close reports that
        // first errno.
        if (m_firstError == 0) m_firstError = errno != 0 ? errno : EIO;
    }
}

void TraceFile::WriteEvent(const char* event) {
    m_line = std::to_string(m_now());
    m_line += ' ';
    m_line += event;
    m_line += '\n';
    WriteLine();
}

void TraceFile::OnWriteFailed(const uint8_t* /*report*/, size_t /*length*/) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file == nullptr) return;
    WriteEvent("FAILED");
}

void TraceFile::OnBoxOpened(const HidDeviceInfo& info, const HidBoxIdentity& box) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file == nullptr) return;
    // The header line is written on the first open only, so reopening the box after a return adds
    // just an OPEN line; m_boxSerial keeps the serial that header names, for NamedBoxSerial.
    if (!m_boxNamed) {
        m_boxNamed = true;
        m_boxSerial = info.serialNumber;
        m_line = BoxLine(info, box) + "\n";
        WriteLine();
    }
    WriteEvent("OPEN");
}

bool TraceFile::NamedBoxSerial(std::wstring& serialNumber) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_boxNamed) return false;
    serialNumber = m_boxSerial;
    return true;
}

namespace {

// A value of the "# box" line: UTF-8, with the bytes that would break the
// line's fields (space, '=', '%', controls, non-ASCII) as %XX.
std::string BoxValue(const std::wstring& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string value;
    // The text is escaped byte by byte after UTF-8 encoding: a space gives "%20", '=' gives "%3D",
    // and 'é' (bytes C3 A9) gives "%C3%A9".
    for (const unsigned char byte : ToUtf8(text)) {
        if (byte <= 0x20 || byte >= 0x7F || byte == '%' || byte == '=') {
            value += '%';
            value += kDigits[byte >> 4];
            value += kDigits[byte & 0x0F];
        } else {
            value += static_cast<char>(byte);
        }
    }
    return value;
}

std::string Hex4(uint16_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(4, '0');
    // Fills the four digits from the right, shifting four bits each step: 0x1209 gives 9, 0, 2, 1,
    // so "1209"; small values keep their leading zeros.
    for (size_t i = 4; i-- > 0; value = static_cast<uint16_t>(value >> 4)) text[i] = kDigits[value & 0xF];
    return text;
}

}  // namespace

std::string TraceFile::BoxLine(const HidDeviceInfo& info, const HidBoxIdentity& box) {
    std::string line = "# box bus=" + BoxValue(box.bus);
    line += " vendor=" + Hex4(info.vendorId);
    line += " product=" + Hex4(info.productId);
    line += " port=" + BoxValue(box.port);
    line += " serial=" + BoxValue(info.serialNumber);
    line += " path=" + BoxValue(info.path);
    line += " input=" + std::to_string(info.inputReportLength);
    line += " output=" + std::to_string(info.outputReportLength);
    line += " name=" + BoxValue(info.productString);
    return line;
}

bool TraceFile::Close(std::wstring* reason) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file != nullptr) {
        errno = 0;
        // The close runs even when the flush fails, so the stream is released either way; each
        // failure is recorded only if no earlier error was.
        const bool flushed = std::fflush(m_file) == 0;
        if (!flushed && m_firstError == 0) m_firstError = errno != 0 ? errno : EIO;
        const bool closed = std::fclose(m_file) == 0;
        if (!closed && m_firstError == 0) m_firstError = errno != 0 ? errno : EIO;
        m_file = nullptr;
    }
    // The verdict depends on m_firstError alone, so a second Close, with m_file already null,
    // returns the same result and message.
    if (m_firstError == 0) return true;
    if (reason != nullptr) {
        *reason = Format(L"Cannot write the trace file %s: %s", m_fileName, SystemErrorText(m_firstError));
    }
    return false;
}

}  // namespace platform
