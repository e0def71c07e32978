// The layout of the box's reports as the tool writes its requests and reads
// the answers: the framing that every report shares, the command codes, and
// one table of named byte offsets per command. A report is one 128-byte
// buffer; multi-byte fields are little-endian u32 (PutU32LE, GetU32LE).
//
// The box answers a request with its own copy of it in which it has filled in
// the result fields, so a command's request and answer share one table.
// The simulated box (sim/) keeps its own copy of this layout on purpose: it
// checks the tool and must not take the tool's word for the layout.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kReportSize = 128;  // every report buffer of the system

// Command codes of the box (byte report::kCodeByte).
enum : uint8_t {
    kCodeIICR = 1,
    kCodeIICW = 2,
    kCodeGPIOW = 5,
    kCodeGPIOR = 6,
    kCodeSPIW = 10,
    kCodeSPIR = 11,
    kCodeLOAD = 14,
    kCodeRESET = 15,
    kCodeVER = 16,
    kCode100 = 100,  // answers only; no request of the tool carries it
    kCode101 = 101,  // answers only
    kCode102 = 102,  // answers only; routed like FLW2
    kCodeFLW2 = 105,
};

namespace report {

inline void PutU32LE(uint8_t* buffer, size_t offset, uint32_t value) {
    buffer[offset] = static_cast<uint8_t>(value);
    buffer[offset + 1] = static_cast<uint8_t>(value >> 8);
    buffer[offset + 2] = static_cast<uint8_t>(value >> 16);
    buffer[offset + 3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetU32LE(const uint8_t* buffer, size_t offset) {
    return static_cast<uint32_t>(buffer[offset]) | static_cast<uint32_t>(buffer[offset + 1]) << 8 |
           static_cast<uint32_t>(buffer[offset + 2]) << 16 | static_cast<uint32_t>(buffer[offset + 3]) << 24;
}

// --- Framing: every request and every answer ---
constexpr size_t kReportIdByte = 0;  // always 0: the box uses no report IDs
constexpr size_t kCodeByte = 1;      // an answer carries the code of the request it answers
constexpr size_t kSeqByte = 2;       // an answer carries the sequence number of the request it answers
constexpr size_t kPayloadByte = 3;   // the payload, laid out per command below

// --- Short commands: the buffer is zeroed first; a byte not named is 0 ---
//
// IICR, IICW, SPIR and SPIW begin their payload with a byte that the box
// expects at a fixed value (1 for I2C, 0 for SPI); what the box makes of it
// is not known, so it is named for what it is: a fixed byte.

// VER (16): no request payload.
struct VERFields {
    static constexpr size_t kVersion = 3;  // answer, u32: version number of the running program
};

// IICR (1): reads data bytes of an I2C device, from a register on.
struct IICRFields {
    static constexpr size_t kFixedByte = 3;        // request: always 1
    static constexpr size_t kDeviceAddress = 4;    // request: I2C device address, 8-bit form
    static constexpr size_t kAddressBytes = 5;     // request: number of register-address bytes
    static constexpr size_t kRegisterAddress = 6;  // request, u32: the first register read
    static constexpr size_t kDataBytes = 10;       // request: number of data bytes
    static constexpr size_t kData = 11;            // answer, u32: the data bytes in the order read
};

// IICW (2): writes data bytes into a register of an I2C device. No answer
// field: the answer's sequence number is all that counts.
struct IICWFields {
    static constexpr size_t kFixedByte = 3;        // request: always 1
    static constexpr size_t kDeviceAddress = 4;    // request: I2C device address, 8-bit form
    static constexpr size_t kAddressBytes = 5;     // request: number of register-address bytes
    static constexpr size_t kRegisterAddress = 6;  // request, u32: the register written
    static constexpr size_t kDataBytes = 10;       // request: number of data bytes
    static constexpr size_t kData = 11;            // request, u32: the data bytes, first byte first
};

// GPIOR (6): reads one GPIO port, one bit per pin.
struct GPIORFields {
    static constexpr size_t kPort = 3;           // request: GPIO port number
    static constexpr size_t kDirectionMask = 4;  // answer, u32: bit set = the pin is an output
    static constexpr size_t kLevelMask = 8;      // answer, u32: the pin levels
};

// GPIOW (5): sets one GPIO port's directions and output levels. No answer field.
struct GPIOWFields {
    static constexpr size_t kPort = 3;           // request: GPIO port number
    static constexpr size_t kDirectionMask = 4;  // request, u32: bit set = the pin is an output
    static constexpr size_t kLevelMask = 8;      // request, u32: the output levels
};

// SPIR (11): reads one byte of a register of the device on the SPI bus.
struct SPIRFields {
    static constexpr size_t kFixedByte = 3;  // request: always 0
    static constexpr size_t kRegister = 4;   // request: register address
    static constexpr size_t kValue = 5;      // answer: the register's byte
};

// SPIW (10): writes one byte into a register of the device on the SPI bus.
// No answer field.
struct SPIWFields {
    static constexpr size_t kFixedByte = 3;  // request: always 0
    static constexpr size_t kRegister = 4;   // request: register address
    static constexpr size_t kValue = 5;      // request: the byte written
};

// RESET (15): no payload, and no answer is awaited (the box restarts its
// microcontroller and leaves the bus).

// --- Transfers: one buffer serves several steps; each step writes only its
// own fields and every other byte keeps what the previous step left ---

// LOAD (14): a program for the microcontroller, in steps: start, data
// records, end (with size and CRC), run. The sequence number of an answer is
// not compared.
struct LOADFields {
    static constexpr size_t kStat = 3;  // request: the step
    static constexpr uint8_t kStatStart = 0;
    static constexpr uint8_t kStatRecord = 1;
    static constexpr uint8_t kStatEnd = 2;
    static constexpr uint8_t kStatRun = 4;

    static constexpr size_t kAddress = 4;     // u32; record: base address + offset; end, run: base address
    static constexpr size_t kRecordData = 8;  // record: the image bytes as four u32 words, bytes 8..23
    static constexpr size_t kImageSize = 8;   // end (kept by run), u32: image size in bytes
    static constexpr size_t kImageCrc = 12;   // end (kept by run), u32: complement of the image's CRC-32

    static constexpr size_t kTargetVersion = 4;    // answer to start, u32: version of the receiving program
    static constexpr size_t kEndStatus = 3;        // answer to end: kStatusCrcError or anything else
    static constexpr uint8_t kStatusCrcError = 3;  // the box found a CRC mismatch; other values: accepted
};

// FLW2 (105): a write into the SPI flash, in steps: flash start, per block
// (block start, data packets, block end with the box's CRC-32), flash end.
// The box answers with code 105 or 102; the sequence number is not compared.
struct FLW2Fields {
    static constexpr size_t kStat = 3;  // request: the step
    static constexpr uint8_t kStatFlashStart = 0;
    static constexpr uint8_t kStatBlockStart = 1;
    static constexpr uint8_t kStatData = 2;
    static constexpr uint8_t kStatBlockEnd = 3;
    static constexpr uint8_t kStatFlashEnd = 4;

    static constexpr size_t kBlockAddress = 4;  // block start, u32: flash address of the block
    static constexpr size_t kBlockLength = 8;   // block start, u32: block length in bytes
    static constexpr size_t kPacketData = 4;    // data packet: 56 bytes, 4..59, 0xFF-padded; the block end keeps them

    static constexpr size_t kBoxCrc = 4;  // answer to block end, u32: the box's CRC-32 of the packets, complemented
};

}  // namespace report
