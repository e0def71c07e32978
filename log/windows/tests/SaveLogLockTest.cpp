// SaveLog on Windows while another program has the log file open: the log
// opens it with no sharing, so any other opener - even one that shares
// reading and writing, as an editor does - keeps it out.
#include <filesystem>

#include "log/tests/SaveLogFixture.h"
#include "platform/windows/WindowsApi.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SaveLogTest, AFileOpenedByAnotherProgramKeepsEveryLineForTheNextSave) {
    auto device = MakeDevice();
    device->LogMessage(L"first");
    const HANDLE other = ::CreateFileW(L"ZEMKRUpdate-SN42.log", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    const SaveLogResult refused = device->SaveLogWithResult();
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.reason, L"another program holds it open");
    EXPECT_EQ(device->GetLogLines().size(), 2u);
    EXPECT_EQ(fs::file_size("ZEMKRUpdate-SN42.log"), 0u);

    ::CloseHandle(other);
    device->LogMessage(L"newer");
    device->SaveLog();
    EXPECT_EQ(Contents("ZEMKRUpdate-SN42.log"),
              Stamped("<< , SN42, hid:1 >>\r\n") + Stamped("first\r\n") + Stamped("newer\r\n"));
}

}  // namespace
