// The box's SPI flash and the FLW2 command that writes it.
//
// FLW2 steps (byte 3): 0 flash start, 1 block start (address in bytes 4..7,
// length n in 8..11), 2 data packet (56 bytes in 4..59), 3 block end, 4 flash
// end. A block lies inside one 64 KiB page and inside the flash and arrives as
// n / 56 + 1 packets. Each block start erases the block's range, so a retried
// block is written anew; a packet programs only the block's own bytes (the
// 0xFF padding past n is not written) and, as NOR flash does, can only clear
// bits. The block end answers the complement of the CRC-32 over all 56 bytes
// of every packet of the block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/BoxRequest.h"

namespace sim {

class SpiFlash {
public:
    static constexpr uint32_t kPacketSize = 56;
    static constexpr uint32_t kPageSize = 0x10000;

    explicit SpiFlash(size_t size);  // erased: all 0xFF

    // One FLW2 request. `crcFault` makes a block end answer a wrong CRC.
    // `apply` false: a block start erases nothing and a packet, counted and
    // entered into the CRC as usual, programs nothing.
    Outcome HandleFlw2(const Request& request, size_t inputReportLength, bool crcFault, bool apply = true);

    // The index, within the flash write in progress, of the block that this
    // request starts (block start) or belongs to (packet, block end); none
    // for other steps and outside a block. A block start at the address of
    // the previous one is a retry of the same block.
    std::optional<uint32_t> BlockIndexOf(const Request& request) const;

    // The box restarts: a flash write in progress is abandoned.
    void Abandon();

    std::vector<uint8_t> Read(uint32_t address, uint32_t length) const;  // cut at the flash's end
    size_t Size() const { return m_bytes.size(); }

private:
    Outcome FlashStart(const Request& request, size_t inputReportLength);
    Outcome BlockStart(const Request& request, size_t inputReportLength, bool apply);
    Outcome Packet(const Request& request, bool apply);
    Outcome BlockEnd(const Request& request, size_t inputReportLength, bool crcFault);
    Outcome FlashEnd(const Request& request, size_t inputReportLength);
    uint32_t PacketsExpected() const { return m_blockLength / kPacketSize + 1; }

    std::vector<uint8_t> m_bytes;

    bool m_writing = false;                      // between flash start and flash end
    std::optional<uint32_t> m_lastBlockAddress;  // of the last block start of this write
    uint32_t m_blockIndex = 0;
    bool m_blockOpen = false;  // between block start and block end
    uint32_t m_blockAddress = 0;
    uint32_t m_blockLength = 0;
    uint32_t m_packets = 0;
    uint32_t m_crc = 0xFFFFFFFFu;
};

}  // namespace sim
