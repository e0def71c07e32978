// The progress reports of one update stage, shared by the microcontroller
// update and the flash write. Every report is skipped when no receiver was
// given.
#pragma once

#include <cstdint>

#include "device/IDeviceUpdateCB.h"

namespace stage_progress {

// The stage begins; `total` bytes will be sent.
inline void Started(IDeviceUpdateCB* callback, int32_t stage, uint32_t total) {
    if (callback != nullptr) callback->OnUpdateProgress(stage, update_progress::kStarted, static_cast<int32_t>(total));
}

// `done` bytes have been sent so far.
inline void Running(IDeviceUpdateCB* callback, int32_t stage, uint32_t done) {
    if (callback != nullptr) callback->OnUpdateProgress(stage, update_progress::kRunning, static_cast<int32_t>(done));
}

// The stage is over, with success or failure.
inline void Ended(IDeviceUpdateCB* callback, int32_t stage, bool succeeded) {
    if (callback != nullptr) {
        callback->OnUpdateProgress(stage, update_progress::kEnded,
                                   succeeded ? update_progress::kSucceeded : update_progress::kFailed);
    }
}

}  // namespace stage_progress
