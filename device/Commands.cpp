// The short commands of the box (VER, IICR, IICW, GPIOR, GPIOW, SPIR, SPIW,
// RESET) and the LED switch built on SPIR/SPIW. Each request is one 128-byte
// report on the caller's stack, laid out as device/ReportFields.h tables it.
#include <cstring>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/ReportFields.h"
#include "log/LogTexts.h"

using report::GetU32LE;
using report::PutU32LE;

namespace {

constexpr uint8_t kI2cFixedByte = 1;         // byte 3 of IICR and IICW
constexpr uint8_t kSpiFixedByte = 0;         // byte 3 of SPIR and SPIW
constexpr uint8_t kI2cDeviceAddress = 0xA0;  // the I2C device of the release number block
constexpr uint8_t kI2cAddressBytes = 1;      // register addresses are one byte long
constexpr uint32_t kI2cReadRegister = 16;    // I2cRead always reads from register 16 on
constexpr uint8_t kI2cReadBytes = 4;         // ... the four bytes of registers 16 to 19
constexpr uint8_t kI2cWriteBytes = 1;        // I2cWrite writes one byte: the low byte of value
constexpr uint8_t kGpioPort = 2;
constexpr uint8_t kSpiLedRegister = 0xFA;
constexpr uint8_t kLedBlinkBit = 0x20;

}  // namespace

void CDevice::BeginRequest(uint8_t* request, uint8_t code) {
    std::memset(request, 0, kReportSize);
    request[report::kCodeByte] = code;
    request[report::kSeqByte] = m_seqNo++;  // advances also when the write then fails
}

// Sends `request` and waits for the answer on `event`. On success the request
// buffer holds a copy of the answer, taken under the response lock.
bool CDevice::Command(uint8_t* request, platform::Event& event, const char* name) {
    event.Reset();  // a late answer to an earlier request must not count for this one
    const CString logName = platform::FromUtf8(name);
    if (!writeReport(request)) {
        LogMessage(log_text::kCommandWriteFailed, logName.c_str());
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::WriteFailed, .command = name});
        return false;
    }
    if (!event.Wait(kCommandTimeoutMs)) {
        LogMessage(log_text::kCommandTimeout, logName.c_str());
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::NoAnswer, .command = name, .boundMs = kCommandTimeoutMs});
        return false;
    }
    event.Reset();
    std::lock_guard<std::mutex> lock(m_responseLock);
    // Only the sequence number ties the answer to this request; any later
    // answer may have replaced the one that set the event.
    if (m_response[report::kSeqByte] != static_cast<uint8_t>(m_seqNo - 1)) {
        LogMessage(log_text::kCommandSeqnoMismatch, logName.c_str());  // response lock before log lock
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::OutOfOrder, .command = name});
        return false;
    }
    std::memcpy(request, m_response, kReportSize);
    return true;
}

bool CDevice::ReadVersion(uint32_t& version) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeVER);
    if (!Command(report, m_evVER, "VER")) return false;
    version = GetU32LE(report, report::VERFields::kVersion);
    if (m_waitObserver != nullptr) m_waitObserver->OnVersionAnswer(version);
    return true;
}

bool CDevice::I2cRead(uint8_t deviceAddress, uint32_t& value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeIICR);
    using Fields = report::IICRFields;
    report[Fields::kFixedByte] = kI2cFixedByte;
    report[Fields::kDeviceAddress] = deviceAddress;
    report[Fields::kAddressBytes] = kI2cAddressBytes;
    PutU32LE(report, Fields::kRegisterAddress, kI2cReadRegister);
    report[Fields::kDataBytes] = kI2cReadBytes;
    if (!Command(report, m_evIICR, "IICR")) return false;
    value = GetU32LE(report, Fields::kData);
    return true;
}

bool CDevice::I2cWrite(uint32_t registerAddress, uint32_t value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeIICW);
    using Fields = report::IICWFields;
    report[Fields::kFixedByte] = kI2cFixedByte;
    report[Fields::kDeviceAddress] = kI2cDeviceAddress;
    report[Fields::kAddressBytes] = kI2cAddressBytes;
    PutU32LE(report, Fields::kRegisterAddress, registerAddress);
    report[Fields::kDataBytes] = kI2cWriteBytes;
    PutU32LE(report, Fields::kData, value);
    return Command(report, m_evIICW, "IICW");
}

bool CDevice::GpioRead(uint32_t& directionMask, uint32_t& levelMask) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeGPIOR);
    using Fields = report::GPIORFields;
    report[Fields::kPort] = kGpioPort;
    if (!Command(report, m_evGPIOR, "GPIOR")) return false;
    directionMask = GetU32LE(report, Fields::kDirectionMask);
    levelMask = GetU32LE(report, Fields::kLevelMask);
    return true;
}

bool CDevice::GpioWrite(uint32_t directionMask, uint32_t levelMask) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeGPIOW);
    using Fields = report::GPIOWFields;
    report[Fields::kPort] = kGpioPort;
    PutU32LE(report, Fields::kDirectionMask, directionMask);
    PutU32LE(report, Fields::kLevelMask, levelMask);
    return Command(report, m_evGPIOW, "GPIOW");
}

bool CDevice::SpiRead(uint8_t& value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeSPIR);
    using Fields = report::SPIRFields;
    report[Fields::kFixedByte] = kSpiFixedByte;
    report[Fields::kRegister] = kSpiLedRegister;
    if (!Command(report, m_evSPIR, "SPIR")) return false;
    value = report[Fields::kValue];
    return true;
}

bool CDevice::SpiWrite(uint8_t value) {
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeSPIW);
    using Fields = report::SPIWFields;
    report[Fields::kFixedByte] = kSpiFixedByte;
    report[Fields::kRegister] = kSpiLedRegister;
    report[Fields::kValue] = value;
    return Command(report, m_evSPIW, "SPIW");
}

bool CDevice::ResetMcu() {
    LogMessage(log_text::kResetMcu);
    uint8_t report[kReportSize];
    BeginRequest(report, kCodeRESET);
    // No answer is awaited: the box restarts and leaves the bus.
    if (!writeReport(report)) {
        LogMessage(log_text::kResetWriteFailed);
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::WriteFailed, .command = "RESET"});
        return false;
    }
    return true;
}

bool CDevice::BlinkLED(bool start) {
    if (m_productId != kTargetProductId) return false;
    LogMessage(start ? log_text::kBlinkStart : log_text::kBlinkStop);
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
