/*
 * Simulates the box microcontroller's two programs and the LOAD transfer by which the running one
 * receives the other. HandleLoad routes each request by its step byte: start resets the transfer
 * and answers, records gather bytes at contiguous addresses, the end step checks size and CRC and
 * stores the image as the other program's, and the run step asks the box to depart into the other
 * mode. Abandon clears only the transfer in progress, never the stored programs, versions or
 * loader address.
 */
#include "sim/McuPrograms.h"

#include <cstdio>

#include "sim/BoxCrc32.h"

namespace sim {

namespace {
// Step values from byte 3 of a LOAD request; HandleLoad refuses any other value.
constexpr uint8_t kStatStart = 0, kStatRecord = 1, kStatEnd = 2, kStatRun = 4;
// Put into byte 3 of the end step's echoed answer when the size, header or CRC check fails.
constexpr uint8_t kStatusCrcError = 3;

// Gives "0x" and uppercase hex, e.g. 48 gives "0x30"; the longest result, "0xFFFFFFFF", fits the
// 16-byte buffer with its terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

const char* NameOf(Mode mode) { return mode == Mode::MainProgram ? "main program" : "loader"; }
}  // namespace

McuPrograms::McuPrograms(Mode mode, uint32_t mainVersion, uint32_t loaderVersion)
    : m_mode(mode), m_mainVersion(mainVersion), m_loaderVersion(loaderVersion) {}

// After this a new start step is needed before records or an end step are taken again.
void McuPrograms::Abandon() {
    m_started = false;
    m_haveBase = false;
    m_base = 0;
    m_received.clear();
    m_endAccepted = false;
}

// Abandoning first keeps a transfer cut off by the restart from going on in the new mode.
void McuPrograms::Start(Mode mode) {
    Abandon();
    m_mode = mode;
}

Outcome McuPrograms::HandleLoad(const Request& request, size_t inputReportLength, bool crcFault) {
    switch (request.Stat()) {
        case kStatStart:
            return StartStep(request, inputReportLength);
        case kStatRecord:
            return RecordStep(request);
        case kStatEnd:
            return EndStep(request, inputReportLength, crcFault);
        case kStatRun:
            return RunStep(request);
        default:
            return Outcome::Refused("unknown step " + std::to_string(request.Stat()));
    }
}

// The answer echoes the request with the running program's version written from byte 4.
Outcome McuPrograms::StartStep(const Request& request, size_t inputReportLength) {
    Abandon();  // a new start begins the transfer anew
    m_started = true;
    std::vector<uint8_t> answer = request.Echo(inputReportLength);
    PutU32(answer, 4, RunningVersion());
    return Outcome::Answer(std::move(answer), std::string("LOAD start: the ") + NameOf(m_mode) + " " +
                                                  std::to_string(RunningVersion()) + " receives");
}

// Records get no answer. Example: a first record at 0x8000 in the main program sets the base;
// after three records the next must be at 0x8030. Every refusal below abandons the transfer, so
// the tool has to start again.
Outcome McuPrograms::RecordStep(const Request& request) {
    if (!m_started) return Outcome::Refused("data record without a start step");
    if (m_endAccepted) return Outcome::Refused("data record after the end step");
    const uint32_t address = request.U32(4);
    if (!m_haveBase) {
        // The loader takes only a main program, and that starts at address 0.
        if (m_mode == Mode::Loader && address != 0) {
            Abandon();
            return Outcome::Refused("first record at " + Hex(address) + " (the main program starts at 0)");
        }
        if (address % 4 != 0) {
            Abandon();
            return Outcome::Refused("first record at " + Hex(address) + " (not word-aligned)");
        }
        m_haveBase = true;
        m_base = address;
    }
    // Each record appends exactly kRecordSize bytes, so this is the address just past the last one
    // received.
    const uint32_t expected = m_base + static_cast<uint32_t>(m_received.size());
    if (address != expected) {
        Abandon();
        return Outcome::Refused("record at " + Hex(address) + " (expected " + Hex(expected) + ")");
    }
    // Caps the received bytes at kMaxImageSize (1 MiB); a record that would pass it is refused.
    if (m_received.size() + kRecordSize > kMaxImageSize) {
        Abandon();
        return Outcome::Refused("image larger than the microcontroller's memory");
    }
    // The record's data are request bytes 8..23.
    for (size_t i = 0; i < kRecordSize; ++i) m_received.push_back(request.Byte(8 + i));
    return Outcome::Silent();
}

// On a failed check the answer still comes, an echo with status 3 in byte 3, and the transfer is
// abandoned so the stored program stays as it was.
Outcome McuPrograms::EndStep(const Request& request, size_t inputReportLength, bool crcFault) {
    if (!m_started) return Outcome::Refused("end step without a start step");
    if (m_endAccepted) return Outcome::Refused("second end step");
    const uint32_t base = request.U32(4);
    const uint32_t size = request.U32(8);
    const uint32_t crc = request.U32(12);
    // With no record there is no base to compare; the size check below then fails because nothing
    // was received.
    if (m_haveBase && base != m_base) {
        Abandon();
        return Outcome::Refused("end step for " + Hex(base) + " (records from " + Hex(m_base) + ")");
    }

    // Only the image's own bytes count: the last record may carry words past it.
    std::string mismatch;
    // Example: a 40-byte image comes as three records, 48 bytes; 48 - 40 = 8 passes, but a size of
    // 32 leaves a whole unused record (16) and fails, as do 0 and anything above 48.
    if (size == 0 || size > m_received.size() || m_received.size() - size >= kRecordSize) {
        mismatch = "size " + std::to_string(size) + " but " + std::to_string(m_received.size()) + " bytes of records";
    } else if (size < kHeaderEnd) {
        mismatch = "image of " + std::to_string(size) + " bytes has no header";
    } else if (crcFault) {
        mismatch = "CRC mismatch (scripted)";
    } else {
        // CRC-32 over only the first `size` bytes, preset to all ones and complemented at the end.
        const uint32_t own = ~BoxCrc32Update(0xFFFFFFFFu, m_received.data(), size);
        if (own != crc) mismatch = "CRC " + Hex(crc) + " but the data gives " + Hex(own);
    }

    std::vector<uint8_t> answer = request.Echo(inputReportLength);
    if (!mismatch.empty()) {
        Abandon();  // the old program stays
        PutU8(answer, 3, kStatusCrcError);
        return Outcome::Answer(std::move(answer), "LOAD end: status 3, " + mismatch);
    }

    m_received.resize(size);
    const uint32_t version = GetU32(m_received.data(), m_received.size(), kVersionOffset);
    // The main program receives the loader, kept with its base address; the loader receives the
    // main program. The version is read from the image's own header word.
    if (m_mode == Mode::MainProgram) {
        m_loader = m_received;
        m_loaderAddress = m_base;
        m_loaderVersion = version;
    } else {
        m_mainProgram = m_received;
        m_mainVersion = version;
    }
    m_endAccepted = true;
    return Outcome::Answer(std::move(answer),
                           "LOAD end: " + std::to_string(size) + " bytes accepted, version " + std::to_string(version));
}

// Needs an accepted end step and the program's base in bytes 4..7; on success it clears the
// transfer and asks for a departure into the other mode, with no answer.
Outcome McuPrograms::RunStep(const Request& request) {
    if (!m_started || !m_endAccepted) return Outcome::Refused("run step without an accepted end step");
    if (request.U32(4) != m_base) {
        return Outcome::Refused("run step at " + Hex(request.U32(4)) + " (the program is at " + Hex(m_base) + ")");
    }
    const Mode next = m_mode == Mode::MainProgram ? Mode::Loader : Mode::MainProgram;
    Abandon();
    Outcome outcome = Outcome::Silent(std::string("LOAD run: starts the ") + NameOf(next));
    outcome.departure = next;
    return outcome;
}

}  // namespace sim
