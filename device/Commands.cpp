// The short commands of the box (VER, IICR, IICW, GPIOR, GPIOW, SPIR, SPIW,
// RESET) and the LED switch built on SPIR/SPIW. Each request is one 128-byte
// report on the caller's stack: byte 0 report ID 0, byte 1 command code,
// byte 2 sequence number, payload from byte 3, multi-byte fields little-endian.
#include <cstring>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/ReportFields.h"

namespace {

constexpr uint8_t kI2cDeviceAddress = 0xA0;   // the I2C device of the release number block
constexpr uint32_t kI2cReadRegister = 16;     // I2cRead always reads from register 16 on
constexpr uint8_t kGpioPort = 2;
constexpr uint8_t kSpiLedRegister = 0xFA;
constexpr uint8_t kLedBlinkBit = 0x20;

}  // namespace

void CDevice::BeginRequest(uint8_t* request, uint8_t code) {
    std::memset(request, 0, kReportSize);
    request[1] = code;
    request[2] = m_seqNo++;  // advances also when the write then fails
}

// Sends `request` and waits for the answer on `event`. On success the request
// buffer holds a copy of the answer, taken under the response lock.
bool CDevice::Command(uint8_t* request, platform::Event& event, const wchar_t* name) {
    event.Reset();  // a late answer to an earlier request must not count for this one
    if (!writeReport(request)) {
        LogMessage(L"Error: %s(writeReport)", name);
        return false;
    }
    if (!event.Wait(kCommandTimeoutMs)) {
        LogMessage(L"Error: %s(command timeout)", name);
        return false;
    }
    event.Reset();
    std::lock_guard<std::mutex> lock(m_responseLock);
    // Only the sequence number ties the answer to this request; any later
    // answer may have replaced the one that set the event.
    if (m_response[2] != static_cast<uint8_t>(m_seqNo - 1)) {
        LogMessage(L"Error: %s(seqno mismatch)", name);  // response lock before log lock
        return false;
    }
    std::memcpy(request, m_response, kReportSize);
    return true;
}

bool CDevice::ReadVersion(uint32_t& version) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeVER);
    if (!Command(report, m_evVER, L"VER")) return false;
    version = report::GetU32LE(report, 3);
    return true;
}

bool CDevice::I2cRead(uint8_t deviceAddress, uint32_t& value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeIICR);
    report[3] = 1;
    report[4] = deviceAddress;
    report[5] = 1;  // one register-address byte
    report::PutU32LE(report, 6, kI2cReadRegister);
    report[10] = 4;  // four data bytes
    if (!Command(report, m_evIICR, L"IICR")) return false;
    value = report::GetU32LE(report, 11);
    return true;
}

bool CDevice::I2cWrite(uint32_t registerAddress, uint32_t value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeIICW);
    report[3] = 1;
    report[4] = kI2cDeviceAddress;
    report[5] = 1;  // one register-address byte
    report::PutU32LE(report, 6, registerAddress);
    report[10] = 1;  // one data byte: the low byte of value
    report::PutU32LE(report, 11, value);
    return Command(report, m_evIICW, L"IICW");
}

bool CDevice::GpioRead(uint32_t& directionMask, uint32_t& levelMask) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeGPIOR);
    report[3] = kGpioPort;
    if (!Command(report, m_evGPIOR, L"GPIOR")) return false;
    directionMask = report::GetU32LE(report, 4);
    levelMask = report::GetU32LE(report, 8);
    return true;
}

bool CDevice::GpioWrite(uint32_t directionMask, uint32_t levelMask) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeGPIOW);
    report[3] = kGpioPort;
    report::PutU32LE(report, 4, directionMask);
    report::PutU32LE(report, 8, levelMask);
    return Command(report, m_evGPIOW, L"GPIOW");
}

bool CDevice::SpiRead(uint8_t& value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeSPIR);
    report[3] = 0;
    report[4] = kSpiLedRegister;
    if (!Command(report, m_evSPIR, L"SPIR")) return false;
    value = report[5];
    return true;
}

bool CDevice::SpiWrite(uint8_t value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeSPIW);
    report[3] = 0;
    report[4] = kSpiLedRegister;
    report[5] = value;
    return Command(report, m_evSPIW, L"SPIW");
}

bool CDevice::ResetMcu() {
    LogMessage(L"Reset uCOM");
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeRESET);
    // No answer is awaited: the box restarts and leaves the bus.
    if (!writeReport(report)) {
        LogMessage(L"Error: RESET(writeReport)");
        return false;
    }
    return true;
}

bool CDevice::BlinkLED(bool start) {
    if (m_productId != kTargetProductId) return false;
    LogMessage(start ? L"BlinkLED start" : L"BlinkLED stop");
    uint8_t led = 0;
    if (SpiRead(led)) {
        const bool blinking = (led & kLedBlinkBit) != 0;
        if (blinking != start) {
            // The other seven bits belong to the box: written back as read.
            (void)SpiWrite(start ? static_cast<uint8_t>(led | kLedBlinkBit)
                                 : static_cast<uint8_t>(led & ~kLedBlinkBit));
        }
    }
    m_bBlinking = start;
    return true;
}
