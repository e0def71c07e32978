/*
 * Serves the box's short commands: the four-register I2C block, the GPIO port's direction and
 * level words and the LED byte. Handle picks a handler by command code; each handler first checks
 * the request's fixed fields, refuses with a one-line reason on the first mismatch, and otherwise
 * answers with the request echoed to the input report length, reads carrying the stored values and
 * writes replacing them. All state sits in plain members, so the box can copy the object to answer
 * a request without applying it.
 */
#include "sim/ShortCommands.h"

#include <cstdio>

namespace sim {

namespace {
// Same "0x%X" form as the other files; device byte 0xA2 gives "0xA2".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}
}  // namespace

// Maps registers 16..19 to array indices 0..3, e.g. 18 reads m_registers[2]; any other register
// reads 0 without touching the array.
uint8_t ShortCommands::I2cRegister(uint8_t reg) const {
    if (reg < kFirstRegister || reg >= kFirstRegister + kRegisterCount) return 0;
    return m_registers[reg - kFirstRegister];
}

// Same range as I2cRegister; writes outside it are dropped silently.
void ShortCommands::SetI2cRegister(uint8_t reg, uint8_t value) {
    if (reg < kFirstRegister || reg >= kFirstRegister + kRegisterCount) return;
    m_registers[reg - kFirstRegister] = value;
}

// Codes other than these six, VER included, are refused here, so VER has to be routed elsewhere.
Outcome ShortCommands::Handle(const Request& request, size_t inputReportLength) {
    switch (request.Code()) {
        case kCodeIicr:
            return I2cRead(request, inputReportLength);
        case kCodeIicw:
            return I2cWrite(request, inputReportLength);
        case kCodeGpior:
            return GpioRead(request, inputReportLength);
        case kCodeGpiow:
            return GpioWrite(request, inputReportLength);
        case kCodeSpir:
            return SpiRead(request, inputReportLength);
        case kCodeSpiw:
            return SpiWrite(request, inputReportLength);
        default:
            return Outcome::Refused("not a short command");
    }
}

// Bytes 3..5: bus 1, device address (8-bit form), one register-address byte.
std::optional<std::string> ShortCommands::CheckI2cHeader(const Request& request) const {
    // Checked in this order, so only the first wrong field is reported.
    if (request.Byte(3) != 1) return "I2C bus " + std::to_string(request.Byte(3)) + " (only 1)";
    if (request.Byte(4) != kI2cDevice) return "I2C device " + Hex(request.Byte(4)) + " (only 0xA0)";
    if (request.Byte(5) != 1) {
        return std::to_string(request.Byte(5)) + " register-address bytes (only 1)";
    }
    return std::nullopt;
}

// Only a whole-block read passes: the register word in bytes 6..9 must be 16 and the count in byte
// 10 must be 4; the four registers go into answer bytes 11..14.
Outcome ShortCommands::I2cRead(const Request& request, size_t inputReportLength) {
    if (auto bad = CheckI2cHeader(request)) return Outcome::Refused(*bad);
    // The block is read whole: from register 16, four bytes.
    const uint32_t reg = request.U32(6);
    if (reg != kFirstRegister) return Outcome::Refused("I2C read from register " + std::to_string(reg) + " (only 16)");
    if (request.Byte(10) != kRegisterCount) {
        return Outcome::Refused("I2C read of " + std::to_string(request.Byte(10)) + " bytes (only 4)");
    }
    std::vector<uint8_t> answer = request.Echo(inputReportLength);
    for (size_t i = 0; i < kRegisterCount; ++i) PutU8(answer, 11 + i, m_registers[i]);
    return Outcome::Answer(std::move(answer));
}

// Register word in bytes 6..9, count in byte 10 (must be 1), value in byte 11; e.g. register 17
// with value 5 sets m_registers[1] to 5.
Outcome ShortCommands::I2cWrite(const Request& request, size_t inputReportLength) {
    if (auto bad = CheckI2cHeader(request)) return Outcome::Refused(*bad);
    // One byte at a time, into one register of the block 16..19.
    const uint32_t reg = request.U32(6);
    if (reg < kFirstRegister || reg >= kFirstRegister + kRegisterCount) {
        return Outcome::Refused("I2C write to register " + std::to_string(reg) + " (only 16..19)");
    }
    if (request.Byte(10) != 1) {
        return Outcome::Refused("I2C write of " + std::to_string(request.Byte(10)) + " bytes (only 1)");
    }
    m_registers[reg - kFirstRegister] = request.Byte(11);
    return Outcome::Answer(request.Echo(inputReportLength));
}

// Only port 2 is served; the answer carries the direction word from byte 4 and the level word from
// byte 8.
Outcome ShortCommands::GpioRead(const Request& request, size_t inputReportLength) {
    if (request.Byte(3) != kGpioPort) {
        return Outcome::Refused("GPIO port " + std::to_string(request.Byte(3)) + " (only 2)");
    }
    std::vector<uint8_t> answer = request.Echo(inputReportLength);
    PutU32(answer, 4, gpioDirection);
    PutU32(answer, 8, gpioLevel);
    return Outcome::Answer(std::move(answer));
}

Outcome ShortCommands::GpioWrite(const Request& request, size_t inputReportLength) {
    if (request.Byte(3) != kGpioPort) {
        return Outcome::Refused("GPIO port " + std::to_string(request.Byte(3)) + " (only 2)");
    }
    // Both words are replaced together from the same byte positions GpioRead answers them in.
    gpioDirection = request.U32(4);
    gpioLevel = request.U32(8);
    return Outcome::Answer(request.Echo(inputReportLength));
}

// Bytes 3 and 4: a 16-bit little-endian field whose high byte is the register
// (0xFA00); the LED register is the only one the box serves.
std::optional<std::string> ShortCommands::CheckSpiRegister(const Request& request) const {
    // Example: byte 3 = 0x01 with byte 4 = 0xFA is refused and reported as "0xFA01"; only bytes
    // 0x00, 0xFA pass.
    if (request.Byte(3) != 0 || request.Byte(4) != kLedRegister) {
        return "SPI register field " + Hex(static_cast<uint32_t>(request.Byte(4)) << 8 | request.Byte(3)) +
               " (only 0xFA00)";
    }
    return std::nullopt;
}

Outcome ShortCommands::SpiRead(const Request& request, size_t inputReportLength) {
    if (auto bad = CheckSpiRegister(request)) return Outcome::Refused(*bad);
    std::vector<uint8_t> answer = request.Echo(inputReportLength);
    // The LED byte goes into answer byte 5, the position SpiWrite takes it from.
    PutU8(answer, 5, ledByte);
    return Outcome::Answer(std::move(answer));
}

Outcome ShortCommands::SpiWrite(const Request& request, size_t inputReportLength) {
    if (auto bad = CheckSpiRegister(request)) return Outcome::Refused(*bad);
    ledByte = request.Byte(5);
    return Outcome::Answer(request.Echo(inputReportLength));
}

}  // namespace sim
