// "Wait for a line or a stop" on Linux: poll on the input's descriptor and on
// an eventfd that a stop request makes readable.
#include "platform/LineOrStop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

struct StopRequest::State {
    int fd = -1;  // eventfd; -1 when none could be made (then the request is never seen)
};

StopRequest::StopRequest() : m_state(std::make_unique<State>()) { m_state->fd = eventfd(0, EFD_CLOEXEC); }

StopRequest::~StopRequest() {
    if (m_state->fd >= 0) close(m_state->fd);
}

void StopRequest::Raise() {
    const uint64_t one = 1;
    while (m_state->fd >= 0 && write(m_state->fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void WaitForLineOrStop(InputHandle input, const StopRequest* stop) {
    const int inputFd = static_cast<int>(input.native);
    const int stopFd = stop != nullptr ? stop->m_state->fd : -1;
    if (inputFd < 0 && stopFd < 0) return;  // nothing could ever end the wait
    // A descriptor of -1 is skipped by poll.
    pollfd fds[2] = {{inputFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {}
    if ((fds[0].revents & POLLIN) != 0) {
        char line[256];
        (void)!read(inputFd, line, sizeof line);  // take the line off the terminal's input
    }
}

}  // namespace platform
