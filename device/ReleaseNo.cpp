// The release number block of the box: registers 16 to 19 of the I2C device
// at 0xA0 (target code, patch, minor, major), written with pin 0 of GPIO
// port 2 held low and verified by reading it back.
#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/ReleaseNumber.h"
#include "log/LogTexts.h"

namespace {

constexpr uint8_t kReleaseI2cAddress = 0xA0;
constexpr uint32_t kReleaseGpioPin = 0x1;  // pin 0 of GPIO port 2
// The block's registers; read as one u32 from kTargetRegister on, the target
// is the least significant byte.
constexpr uint32_t kTargetRegister = 16;
constexpr uint32_t kPatchRegister = 17;
constexpr uint32_t kMinorRegister = 18;
constexpr uint32_t kMajorRegister = 19;

}  // namespace

bool CDevice::WriteReleaseNo() {
    if (!WriteReleaseBlock(kThisRelease)) return false;
    LogMessage(log_text::kReleaseNoWritten, kThisRelease.target, kThisRelease.major, kThisRelease.minor,
               kThisRelease.patch);
    return true;
}

bool CDevice::MarkUpdateUnfinished() {
    const ReleaseNumber& mark = kUnfinishedUpdateMark;
    if (!WriteReleaseBlock(mark)) {
        LogMessage(log_text::kUpdateMarkFailed);
        return false;
    }
    LogMessage(log_text::kUpdateMarked, mark.target, mark.major, mark.minor, mark.patch);
    return true;
}

bool CDevice::WriteReleaseBlock(const ReleaseNumber& release) {
    if (m_productId != kTargetProductId) {
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::NotTargetModel});
        return false;
    }

    uint32_t direction = 0;
    uint32_t level = 0;
    if (GpioRead(direction, level)) (void)GpioWrite(direction, level & ~kReleaseGpioPin);

    // Results are not looked at: the read-back below shows a failed write.
    (void)I2cWrite(kTargetRegister, release.target);
    (void)I2cWrite(kPatchRegister, release.patch);
    (void)I2cWrite(kMinorRegister, release.minor);
    (void)I2cWrite(kMajorRegister, release.major);

    if (GpioRead(direction, level)) (void)GpioWrite(direction, level | kReleaseGpioPin);

    ReleaseNumber readBack;  // stays all 0 when the read fails: target 0 is no target code
    const bool answered = ReadReleaseNo(&readBack.target, &readBack.major, &readBack.minor, &readBack.patch);
    if (readBack == release) return true;
    // An unanswered read keeps its own record (no answer to IICR).
    if (answered) {
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::ReleaseMismatch,
                                 .command = "IICR",
                                 .readBack = {readBack.target, readBack.major, readBack.minor, readBack.patch},
                                 .readBackAnswered = true});
    }
    return false;
}

bool CDevice::ReadReleaseNo(uint8_t* target, uint8_t* major, uint8_t* minor, uint8_t* patch) {
    uint32_t value = 0;
    if (!I2cRead(kReleaseI2cAddress, value)) return false;
    if (target != nullptr) *target = static_cast<uint8_t>(value);
    if (patch != nullptr) *patch = static_cast<uint8_t>(value >> 8);
    if (minor != nullptr) *minor = static_cast<uint8_t>(value >> 16);
    if (major != nullptr) *major = static_cast<uint8_t>(value >> 24);
    return true;
}
