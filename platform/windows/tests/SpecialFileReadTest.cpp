// The read of an outside file on Windows: a device name and the client end
// of a named pipe open without waiting and are refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/RegularFileReader.h"
#include "platform/windows/WindowsApi.h"

namespace {

using platform::RegularFileReader;

TEST(SpecialFileReadTest, ADeviceNameIsRefused) {
    RegularFileReader file;
    std::wstring reason;
    EXPECT_EQ(file.Open(L"NUL", reason), RegularFileReader::OpenResult::NotRegularFile);
}

TEST(SpecialFileReadTest, ANamedPipeIsRefused) {
    const std::wstring name = L"\\\\.\\pipe\\zemk-special-read-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE server =
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    RegularFileReader file;
    std::wstring reason;
    EXPECT_EQ(file.Open(name, reason), RegularFileReader::OpenResult::NotRegularFile);
    ::CloseHandle(server);
}

}  // namespace
