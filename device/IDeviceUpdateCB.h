// The progress receiver of the update operations.
//   stage: 1 uCOM, 2 FPGA, 3 SPIROM
//   state: 0 started (value = total bytes), 1 running (value = bytes so far),
//          2 ended (value 0 success, 1 failure)
// Callers may pass null for "no receiver". Nothing is deleted through it.
#pragma once

#include <cstdint>

class IDeviceUpdateCB {
public:
    virtual void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) = 0;

protected:
    ~IDeviceUpdateCB() = default;
};
