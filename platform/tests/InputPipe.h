// A pipe whose read end stands for a program's standard input in a test
// (platform::InputHandle): the test writes lines into it or closes it. One
// implementation per platform (platform/<os>/tests/InputPipe.cpp), in the
// library zemk_platform_test_support.
#pragma once

#include <string>

#include "platform/Terminal.h"

namespace testing_support {

class InputPipe {
public:
    InputPipe();  // a failure to make the pipe fails the test
    ~InputPipe();
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    platform::InputHandle ReadEnd() const;
    void Write(const std::string& text);  // every byte, or the test fails
    void CloseWriteEnd();                 // the reader then sees the input's end

    // True when a byte waits on the read end (nothing is taken).
    bool HasInput() const;
    // True when the read end is at the input's end: the write end is closed
    // and nothing waits (a read would return nothing).
    bool AtItsEnd() const;

private:
    intptr_t m_read = platform::InputHandle::kNoInput;
    intptr_t m_write = platform::InputHandle::kNoInput;
};

}  // namespace testing_support
