// "Wait for a line or a stop": what --identify waits on while a box's LED
// blinks - the user presses Enter, the input ends, or a stop request comes
// from another thread (the stop source's handler).
#pragma once

#include <memory>

#include "platform/Terminal.h"

namespace platform {

// A stop that any thread may raise, once or more; WaitForLineOrStop ends on it.
class StopRequest {
public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Any thread; never blocks.
    void Raise();

private:
    friend void WaitForLineOrStop(InputHandle input, const StopRequest* stop);
    struct State;  // the platform's waitable object
    std::unique_ptr<State> m_state;
};

// Blocks until `input` has a line (which is taken off the input), reaches its
// end or fails, or `stop` is raised. No input (kNoInput) or a null `stop` is
// not waited on; with neither, nothing could end the wait and it returns at once.
void WaitForLineOrStop(InputHandle input, const StopRequest* stop);

}  // namespace platform
