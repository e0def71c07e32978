// SaveLog on Linux while another opener holds the log file's flock lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "log/tests/SaveLogFixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SaveLogTest, AFileLockedByAnotherOpenerKeepsEveryLineForTheNextSave) {
    auto device = MakeDevice();
    device->LogMessage(L"first");
    const int other = ::open("ZEMKRUpdate-SN42.log", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    // While this exclusive lock is held, the save's non-blocking flock fails, so it writes nothing
    // and keeps both lines: the constructor's header and "first".
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    const SaveLogResult locked = device->SaveLogWithResult();
    EXPECT_FALSE(locked.opened);
    EXPECT_EQ(locked.fileName, L"ZEMKRUpdate-SN42.log");
    EXPECT_EQ(device->GetLogLines().size(), 2u);
    EXPECT_EQ(fs::file_size("ZEMKRUpdate-SN42.log"), 0u);

    ::flock(other, LOCK_UN);
    ::close(other);
    device->LogMessage(L"newer");
    // With the lock released, one save writes all three kept lines in order, header first.
    device->SaveLog();
    EXPECT_EQ(Contents("ZEMKRUpdate-SN42.log"),
              Stamped("<< , SN42, hid:1 >>\r\n") + Stamped("first\r\n") + Stamped("newer\r\n"));
}

}  // namespace
