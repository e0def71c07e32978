// SaveLog: appends the log to "<log name>-<serial>.log" in the current
// directory and empties it; a file that cannot be had keeps every line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "device/Device.h"
#include "platform/VirtualClock.h"

namespace {

namespace fs = std::filesystem;

class SaveLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "zemk-savelog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::current_path(m_dir);
        clock->SetLocalTime({2026, 3, 4, 5, 6, 7});
    }
    void TearDown() override {
        fs::current_path(m_previous);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::unique_ptr<CDevice> MakeDevice(const CString& serial = L"SN42") {
        return std::make_unique<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{L"hid:1"}, HidAttributes{1, 2},
                                         HidCapabilities{128, 128}, serial);
    }

    static std::string Contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string Stamped(const std::string& message) { return "[2026/03/04 05:06:07] " + message; }

    platform::ScopedVirtualClock clock;
    fs::path m_previous;
    fs::path m_dir;
};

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

TEST_F(SaveLogTest, AFileLockedByAnotherOpenerKeepsEveryLineForTheNextSave) {
    auto device = MakeDevice();
    device->LogMessage(L"first");
    const int other = ::open("ZEMKRUpdate-SN42.log", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    const SaveLogResult locked = device->SaveLogWithResult();
    EXPECT_FALSE(locked.opened);
    EXPECT_EQ(locked.fileName, L"ZEMKRUpdate-SN42.log");
    EXPECT_EQ(device->GetLogLines().size(), 2u);
    EXPECT_EQ(fs::file_size("ZEMKRUpdate-SN42.log"), 0u);

    ::flock(other, LOCK_UN);
    ::close(other);
    device->LogMessage(L"newer");
    device->SaveLog();
    EXPECT_EQ(Contents("ZEMKRUpdate-SN42.log"),
              Stamped("<< , SN42, hid:1 >>\r\n") + Stamped("first\r\n") + Stamped("newer\r\n"));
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
    EXPECT_TRUE(fs::exists("ZEMKRUpdate-.._x_\xc3\xa4_1.log"));  // the name in UTF-8
    fs::current_path("..");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // only "sub"
    // The log itself keeps the serial as the box gave it.
    EXPECT_EQ(Contents("sub/ZEMKRUpdate-.._x_\xc3\xa4_1.log"), Stamped("<< , ../x/\xe4:1, hid:1 >>\r\n"));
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

}  // namespace
