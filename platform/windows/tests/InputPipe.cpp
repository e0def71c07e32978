#include "platform/tests/InputPipe.h"

#include <gtest/gtest.h>

#include "platform/windows/WindowsApi.h"

namespace testing_support {

namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

InputPipe::InputPipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    if (read != nullptr) m_read = reinterpret_cast<intptr_t>(read);
    if (write != nullptr) m_write = reinterpret_cast<intptr_t>(write);
}

InputPipe::~InputPipe() {
    if (m_read != platform::InputHandle::kNoInput) ::CloseHandle(AsHandle(m_read));
    CloseWriteEnd();
}

platform::InputHandle InputPipe::ReadEnd() const { return platform::InputHandle{m_read}; }

void InputPipe::Write(const std::string& text) {
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(AsHandle(m_write), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
}

void InputPipe::CloseWriteEnd() {
    if (m_write != platform::InputHandle::kNoInput) ::CloseHandle(AsHandle(m_write));
    m_write = platform::InputHandle::kNoInput;
}

bool InputPipe::HasInput() const {
    DWORD available = 0;
    return ::PeekNamedPipe(AsHandle(m_read), nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

bool InputPipe::AtItsEnd() const {
    DWORD available = 0;
    return !::PeekNamedPipe(AsHandle(m_read), nullptr, 0, nullptr, &available, nullptr) &&
           ::GetLastError() == ERROR_BROKEN_PIPE;
}

}  // namespace testing_support
