// The running state of one flash write (FLW2): owned by CDevice::FlashWrite
// for its duration and handed to each FlashWriteBlock call. One thread only.
#pragma once

#include <cstdint>

class CDevice;
class IDeviceUpdateCB;

struct FlashWriteContext {
    CDevice& device;                      // the device that writes
    uint32_t bytesDone = 0;               // image bytes in confirmed blocks
    uint32_t lastLineTime = 0;            // GetTickCount of the last timed progress line
    uint32_t total = 0;                   // image length in bytes
    int32_t stage = 0;                    // progress stage: 2 FPGA, 3 SPIROM
    IDeviceUpdateCB* callback = nullptr;  // may be null
    uint32_t block = 0;                   // the block being written, 1-based (0: none yet)
    uint32_t blocks = 0;                  // blocks of the whole write
    uint32_t attempt = 0;                 // the block's attempt, 1-based
};

// One block of `n` bytes (at most 0x10000, not crossing a 64 KiB boundary of
// the flash address) from `data` to flash `address`: block start, the 56-byte
// data packets, block end and the CRC comparison. True when the box confirmed
// the block with the same CRC-32 as the tool's; false on a failed write, a
// missing answer (logged) or a CRC mismatch (logged). Never retries itself.
bool FlashWriteBlock(FlashWriteContext& context, const uint8_t* data, uint32_t address, uint32_t n);
