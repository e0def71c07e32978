// SaveLog: appends the log to "<log name>-<serial>.log" in the current
// directory and empties it; a file that cannot be had keeps every line.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "log/tests/SaveLogFixture.h"
#include "platform/FileNames.h"

namespace {

namespace fs = std::filesystem;

TEST_F(SaveLogTest, WritesEveryLineInOrderAsLatin1WithCrLfAndEmptiesTheLog) {
    auto device = MakeDevice();
    device->LogMessage(L"100%% done, %d%%", 50);
    device->LogMessage(L"caf\u00e9 \u20ac");
    device->LogMessage(L"ends\n");
    device->LogMessage(L"inner\nbreak");

    const SaveLogResult result = device->SaveLogWithResult();
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.fileName, L"ZEMKRUpdate-SN42.log");
    EXPECT_TRUE(device->GetLogLines().empty());
    EXPECT_EQ(Contents("ZEMKRUpdate-SN42.log"), Stamped("<< , SN42, hid:1 >>\r\n") + Stamped("100% done, 50%\r\n") +
                                                    Stamped("caf\xe9 ?\r\n") + Stamped("ends\r\n") +
                                                    Stamped("inner\r\nbreak\r\n"));
}

TEST_F(SaveLogTest, EachSaveAppendsToTheSameFile) {
    auto device = MakeDevice();
    device->SaveLog();
    device->LogMessage(L"second attempt");
    device->SaveLog();
    EXPECT_EQ(Contents("ZEMKRUpdate-SN42.log"), Stamped("<< , SN42, hid:1 >>\r\n") + Stamped("second attempt\r\n"));
    EXPECT_EQ(fs::status(std::string("ZEMKRUpdate-SN42.log")).permissions() & fs::perms::others_write, fs::perms::none);
}

TEST_F(SaveLogTest, AnEmptyLogStillCreatesTheFile) {
    auto device = MakeDevice();
    device->SaveLog();
    ASSERT_TRUE(fs::remove("ZEMKRUpdate-SN42.log"));
    const SaveLogResult result = device->SaveLogWithResult();
    EXPECT_TRUE(result.opened);
    ASSERT_TRUE(fs::exists("ZEMKRUpdate-SN42.log"));
    EXPECT_EQ(fs::file_size("ZEMKRUpdate-SN42.log"), 0u);
}

TEST_F(SaveLogTest, AFileThatCannotBeOpenedKeepsEveryLine) {
    auto device = MakeDevice();
    fs::create_directory("ZEMKRUpdate-SN42.log");  // a directory of that name: the open fails
    EXPECT_FALSE(device->SaveLogWithResult().opened);
    EXPECT_EQ(device->GetLogLines().size(), 1u);
}

TEST_F(SaveLogTest, AHostileSerialCannotLeaveTheDirectory) {
    fs::create_directory("sub");
    fs::current_path("sub");
    auto device = MakeDevice(L"../x/\u00e4:1");
    const SaveLogResult result = device->SaveLogWithResult();
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.fileName, L"ZEMKRUpdate-.._x_\u00e4_1.log");
    EXPECT_TRUE(fs::exists(fs::path(u8"ZEMKRUpdate-.._x_\u00e4_1.log")));
    fs::current_path("..");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // only "sub"
    // The log itself keeps the serial as the box gave it.
    EXPECT_EQ(Contents(fs::path(u8"sub/ZEMKRUpdate-.._x_\u00e4_1.log")), Stamped("<< , ../x/\xe4:1, hid:1 >>\r\n"));
}

TEST_F(SaveLogTest, LinesLoggedDuringASaveAreNeitherLostNorWrittenTwice) {
    auto device = MakeDevice();
    std::thread logger([&] {
        for (int i = 0; i < 400; ++i) device->LogMessage(L"line %d", i);
    });
    for (int i = 0; i < 20; ++i) device->SaveLog();
    logger.join();
    device->SaveLog();
    const std::string text = Contents("ZEMKRUpdate-SN42.log");
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 401u);
    EXPECT_NE(text.find(Stamped("line 399\r\n")), std::string::npos);
}

// ------------------------------------------------------- the box's serial

// The serial comes from the box: a line feed in it must not start a second,
// forged line, and an escape sequence must not reach a terminal that shows the file.
TEST_F(SaveLogTest, TheBoxSerialsControlCharactersAreShownAsHexAndForgeNoLine) {
    CDevice device(L"ZEMKRUpdate", HidInterfaceDetail{L"hid:1"}, HidAttributes{1, 2}, HidCapabilities{128, 128},
                   L"SN\n[2026/03/04 05:06:07] Update succeeded.\x1B[2J");
    const std::wstring expected =
        L"[2026/03/04 05:06:07] << , SN\\x0A[2026/03/04 05:06:07] Update succeeded.\\x1B[2J, hid:1 >>";
    EXPECT_EQ(device.GetLogLines(), std::deque<CString>{expected});

    const SaveLogResult result = device.SaveLogWithResult();
    ASSERT_TRUE(result.written) << platform::ToUtf8(result.reason);
    EXPECT_EQ(Contents(platform::PathFromText(result.fileName)), platform::ToUtf8(expected) + "\r\n");
}

}  // namespace
