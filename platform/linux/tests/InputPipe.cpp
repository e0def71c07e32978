/*
 * A pipe stands in for an input in tests: ReadEnd hands its read side out as a
 * platform::InputHandle, Write feeds it text, and CloseWriteEnd makes the end of input that
 * readers see. HasInput and AtItsEnd poll with a zero timeout, so neither blocks. The destructor
 * closes both ends.
 */
#include "platform/tests/InputPipe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace testing_support {

InputPipe::InputPipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe(fds), 0);
    m_read = fds[0];
    m_write = fds[1];
}

InputPipe::~InputPipe() {
    if (m_read >= 0) ::close(static_cast<int>(m_read));
    CloseWriteEnd();
}

platform::InputHandle InputPipe::ReadEnd() const { return platform::InputHandle{m_read}; }

void InputPipe::Write(const std::string& text) {
    EXPECT_EQ(::write(static_cast<int>(m_write), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void InputPipe::CloseWriteEnd() {
    if (m_write >= 0) ::close(static_cast<int>(m_write));
    m_write = platform::InputHandle::kNoInput;
}

bool InputPipe::HasInput() const {
    pollfd fd{static_cast<int>(m_read), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

bool InputPipe::AtItsEnd() const {
    pollfd fd{static_cast<int>(m_read), POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    char byte = 0;
    // With POLLHUP and no POLLIN, this counts as the end. Otherwise one byte is read to tell data
    // from end of file, so a waiting byte is taken off the pipe.
    return (fd.revents & POLLIN) == 0 || ::read(static_cast<int>(m_read), &byte, 1) == 0;
}

}  // namespace testing_support
