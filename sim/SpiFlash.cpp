/*
 * Simulates the box's SPI flash and the five FLW2 steps that write it: a flash start opens a
 * write, each block start checks and erases one block inside a page, data packets feed a running
 * CRC-32 and program bytes, a block end checks the packet count and answers the CRC, and a flash
 * end closes the write. State carries across requests, so the steps must come in that order, and a
 * step out of order is refused with a reason. With `apply` false, every check and the CRC still
 * run but the bytes stay untouched.
 */
#include "sim/SpiFlash.h"

#include <algorithm>
#include <cstdio>

#include "sim/BoxCrc32.h"

namespace sim {

namespace {
constexpr uint8_t kStatFlashStart = 0, kStatBlockStart = 1, kStatPacket = 2, kStatBlockEnd = 3, kStatFlashEnd = 4;
constexpr size_t kDataOffset = 4;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}
}  // namespace

// The flash starts fully erased: every byte 0xFF.
SpiFlash::SpiFlash(size_t size) : m_bytes(size, 0xFF) {}

// Forgets the write in progress and any open block; the flash bytes keep what was written.
void SpiFlash::Abandon() {
    m_writing = false;
    m_lastBlockAddress.reset();
    m_blockIndex = 0;
    m_blockOpen = false;
}

// Clipped at the end of the flash: an address past it gives an empty vector, and a range running
// over it gives only the bytes up to the end.
std::vector<uint8_t> SpiFlash::Read(uint32_t address, uint32_t length) const {
    if (address >= m_bytes.size()) return {};
    const size_t end = std::min<size_t>(m_bytes.size(), static_cast<size_t>(address) + length);
    return std::vector<uint8_t>(m_bytes.begin() + address, m_bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Block numbers count within one flash write: a block start at the last block's address keeps its
// number, so a retried block stays the same block, and any other address takes the next one.
// Blocks at 0x0, 0x10000, then 0x10000 again are 0, 1, 1. Packets and block ends take the open
// block's number.
std::optional<uint32_t> SpiFlash::BlockIndexOf(const Request& request) const {
    switch (request.Stat()) {
        case kStatBlockStart:
            if (!m_writing) return std::nullopt;
            if (!m_lastBlockAddress) return 0u;
            return *m_lastBlockAddress == request.U32(4) ? m_blockIndex : m_blockIndex + 1;
        case kStatPacket:
        case kStatBlockEnd:
            if (!m_blockOpen) return std::nullopt;
            return m_blockIndex;
        default:
            return std::nullopt;
    }
}

Outcome SpiFlash::HandleFlw2(const Request& request, size_t inputReportLength, bool crcFault, bool apply) {
    switch (request.Stat()) {
        case kStatFlashStart:
            return FlashStart(request, inputReportLength);
        case kStatBlockStart:
            return BlockStart(request, inputReportLength, apply);
        case kStatPacket:
            return Packet(request, apply);
        case kStatBlockEnd:
            return BlockEnd(request, inputReportLength, crcFault);
        case kStatFlashEnd:
            return FlashEnd(request, inputReportLength);
        default:
            return Outcome::Refused("unknown step " + std::to_string(request.Stat()));
    }
}

Outcome SpiFlash::FlashStart(const Request& request, size_t inputReportLength) {
    Abandon();  // a new flash start begins the write anew
    m_writing = true;
    return Outcome::Answer(request.Echo(inputReportLength), "FLW2 flash start");
}

Outcome SpiFlash::BlockStart(const Request& request, size_t inputReportLength, bool apply) {
    if (!m_writing) return Outcome::Refused("block start without a flash start");
    const uint32_t address = request.U32(4);
    const uint32_t length = request.U32(8);
    const std::string where = "block at " + Hex(address) + " of " + std::to_string(length) + " bytes";
    if (length == 0) return Outcome::Refused("empty " + where);
    // The length check comes first so that the sum in the second cannot wrap for a huge length.
    if (length > kPageSize || (address % kPageSize) + length > kPageSize) {
        return Outcome::Refused(where + " crosses a 64 KiB page");
    }
    // Summed in 64 bits so that an address near the top of the 32-bit range cannot wrap past the
    // size check.
    if (static_cast<uint64_t>(address) + length > m_bytes.size()) return Outcome::Refused(where + " outside the flash");

    // Always set here: m_writing was checked above, so BlockIndexOf has a number for a block
    // start.
    const uint32_t index = *BlockIndexOf(request);
    m_lastBlockAddress = address;
    m_blockIndex = index;
    m_blockOpen = true;
    m_blockAddress = address;
    m_blockLength = length;
    m_packets = 0;
    // The CRC starts from all ones; the block end answers its complement.
    m_crc = 0xFFFFFFFFu;
    if (apply) std::fill_n(m_bytes.begin() + address, length, uint8_t{0xFF});  // erase
    return Outcome::Answer(request.Echo(inputReportLength), "FLW2 block " + std::to_string(index) + ": " + where);
}

Outcome SpiFlash::Packet(const Request& request, bool apply) {
    if (!m_blockOpen) return Outcome::Refused("data packet outside a block");
    // One packet too many closes the block, so its block end is refused too instead of answering a
    // CRC.
    if (m_packets >= PacketsExpected()) {
        m_blockOpen = false;  // the block is broken: its end will be refused
        return Outcome::Refused("packet " + std::to_string(m_packets + 1) + " of a block of " +
                                std::to_string(PacketsExpected()) + " packets");
    }
    uint8_t data[kPacketSize];
    for (size_t i = 0; i < kPacketSize; ++i) data[i] = request.Byte(kDataOffset + i);
    // The CRC covers every byte of each packet, padding included, while only the block's own bytes
    // are written below.
    m_crc = BoxCrc32Update(m_crc, data, kPacketSize);

    const uint32_t offset = m_packets * kPacketSize;
    const uint32_t own = apply ? std::min(kPacketSize, m_blockLength - offset) : 0;  // the padding is not written
    // AND, as flash programming only clears bits: a block that was not erased keeps the old zeros
    // mixed with the new data.
    for (uint32_t i = 0; i < own; ++i) m_bytes[m_blockAddress + offset + i] &= data[i];
    ++m_packets;
    return Outcome::Silent();
}

Outcome SpiFlash::BlockEnd(const Request& request, size_t inputReportLength, bool crcFault) {
    if (!m_blockOpen) return Outcome::Refused("block end outside a block");
    m_blockOpen = false;
    if (m_packets != PacketsExpected()) {
        return Outcome::Refused("block end after " + std::to_string(m_packets) + " packets (expected " +
                                std::to_string(PacketsExpected()) + ")");
    }
    const uint32_t own = ~m_crc;
    // A scripted CRC fault flips fixed bits of the true CRC, so the answer is wrong while the
    // flash holds the right data.
    const uint32_t answered = crcFault ? own ^ 0x5A5A5A5Au : own;
    std::vector<uint8_t> answer = request.Echo(inputReportLength);
    PutU32(answer, 4, answered);
    char step[96];
    std::snprintf(step, sizeof step, "FLW2 block %u end: CRC %08X%s", m_blockIndex, answered,
                  crcFault ? " (scripted error)" : "");
    return Outcome::Answer(std::move(answer), step);
}

Outcome SpiFlash::FlashEnd(const Request& request, size_t inputReportLength) {
    if (!m_writing) return Outcome::Refused("flash end without a flash start");
    if (m_blockOpen) return Outcome::Refused("flash end inside a block");
    // A clean end resets the write: the next block start needs a new flash start.
    Abandon();
    return Outcome::Answer(request.Echo(inputReportLength), "FLW2 flash end");
}

}  // namespace sim
