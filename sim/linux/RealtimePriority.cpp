/*
 * Puts the calling thread under SCHED_FIFO at a fixed priority, giving the reason when refused.
 */
#include "sim/linux/RealtimePriority.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace sim::uhid {

bool RaiseToRealtimePriority(std::string* reason) {
    sched_param param{};
    param.sched_priority = 50;
    // pthread_setschedparam returns the error number instead of setting errno, hence
    // strerror(error).
    const int error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
    if (error != 0) {
        if (reason) *reason = std::string("SCHED_FIFO refused: ") + std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace sim::uhid
