// The log file's mode on Linux: created 0644 before the umask, so no other
// user may write into it.
#include <filesystem>
#include <string>

#include "log/tests/SaveLogFixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SaveLogTest, TheFileIsNotWritableByOthers) {
    auto device = MakeDevice();
    device->SaveLog();
    EXPECT_EQ(fs::status(std::string("ZEMKRUpdate-SN42.log")).permissions() & fs::perms::others_write, fs::perms::none);
}

}  // namespace
