// The box's short commands (VER aside): the I2C register block of device
// 0xA0, GPIO port 2 and the LED byte at SPI register 0xFA, with the checks
// the box's firmware makes on each request.
#pragma once

#include <array>
#include <cstdint>

#include "sim/BoxRequest.h"

namespace sim {

class ShortCommands {
public:
    static constexpr uint8_t kI2cDevice = 0xA0;
    static constexpr uint8_t kFirstRegister = 16;  // the release number block: 16..19
    static constexpr uint8_t kRegisterCount = 4;
    static constexpr uint8_t kGpioPort = 2;
    static constexpr uint8_t kLedRegister = 0xFA;

    // Handles IICR, IICW, GPIOR, GPIOW, SPIR or SPIW; `inputReportLength`
    // sizes the answer.
    Outcome Handle(const Request& request, size_t inputReportLength);

    uint8_t I2cRegister(uint8_t reg) const;           // 0 outside 16..19
    void SetI2cRegister(uint8_t reg, uint8_t value);  // ignored outside 16..19
    uint32_t gpioDirection = 0;
    uint32_t gpioLevel = 0;
    uint8_t ledByte = 0;

private:
    Outcome I2cRead(const Request& request, size_t inputReportLength);
    Outcome I2cWrite(const Request& request, size_t inputReportLength);
    Outcome GpioRead(const Request& request, size_t inputReportLength);
    Outcome GpioWrite(const Request& request, size_t inputReportLength);
    Outcome SpiRead(const Request& request, size_t inputReportLength);
    Outcome SpiWrite(const Request& request, size_t inputReportLength);
    std::optional<std::string> CheckI2cHeader(const Request& request) const;
    std::optional<std::string> CheckSpiRegister(const Request& request) const;

    std::array<uint8_t, kRegisterCount> m_registers{};
};

}  // namespace sim
