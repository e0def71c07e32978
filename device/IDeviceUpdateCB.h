// The progress receiver of the update operations, and the values of its
// three arguments. Callers may pass null for "no receiver"; nothing is
// deleted through it.
#pragma once

#include <cstdint>

#include "device/BoxFailure.h"

class IDeviceUpdateCB {
public:
    virtual void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) = 0;
    // A flash block of `stage` failed (`why`: its block, blocks and attempt,
    // and what went wrong) and is about to be written again. Told only; the
    // write and the device log go on as they always did.
    virtual void OnBlockRetry(int32_t stage, const BoxFailure& why) { (void)stage, (void)why; }

protected:
    ~IDeviceUpdateCB() = default;
};

namespace update_progress {

// stage: which part of the box is being updated.
constexpr int32_t kStageMcu = 1;     // uCOM (LOAD)
constexpr int32_t kStageFpga = 2;    // FPGA configuration (FLW2)
constexpr int32_t kStageSpiRom = 3;  // SPIROM data (FLW2)

// state, and what value then holds.
constexpr int32_t kStarted = 0;  // value: the stage's total in bytes
constexpr int32_t kRunning = 1;  // value: bytes sent so far
constexpr int32_t kEnded = 2;    // value: kSucceeded or kFailed

constexpr int32_t kSucceeded = 0;
constexpr int32_t kFailed = 1;

}  // namespace update_progress
