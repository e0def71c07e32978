// The log file is written only the safe way: a name that someone else
// planted (a link, a FIFO, a second name, another user's file) is refused
// without waiting, and every line stays in memory; a write that fails after
// the open leaves the file as it was and keeps every line too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>

#include "device/Device.h"
#include "platform/VirtualClock.h"
#include "platform/linux/tests/FileSizeLimit.h"
#include "platform/linux/tests/PlantedFiles.h"
#include "platform/tests/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLogFile[] = "ZEMKRUpdate-SN42.log";

// A fresh private folder, the current directory while the test runs.
class LogFileFolder : public testing_support::TemporaryFolder {
public:
    LogFileFolder() : TemporaryFolder("zemk-logfile") { Enter(); }
};

std::unique_ptr<CDevice> MakeDevice() {
    return std::make_unique<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{L"hid:1"}, HidAttributes{1, 2},
                                     HidCapabilities{128, 128}, L"SN42");
}

std::string Stamped(const std::string& message) { return "[2026/03/04 05:06:07] " + message; }

// ------------------------------------------------------------ planted names

class PlantedLogFileTest : public ::testing::TestWithParam<planted::Case> {
protected:
    void SetUp() override { clock->SetLocalTime({2026, 3, 4, 5, 6, 7}); }
    platform::ScopedVirtualClock clock;
    LogFileFolder folder;
};

TEST_P(PlantedLogFileTest, IsRefusedWithoutWaitingAndEveryLineStays) {
    planted::PlantedFile file(GetParam().kind, folder.Path(), kLogFile);
    if (!file.Made()) GTEST_SKIP() << "only root can plant this here";
    auto device = MakeDevice();
    device->LogMessage(L"first");

    auto saving = std::async(std::launch::async, [&] { return device->SaveLogWithResult(); });
    if (saving.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        file.ReleaseWaitingWriter();
        ADD_FAILURE() << "SaveLog waited for a reader of the FIFO";
    }
    const SaveLogResult result = saving.get();
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(result.written);
    EXPECT_THAT(platform::ToUtf8(result.reason), ::testing::HasSubstr(GetParam().reason));
    EXPECT_EQ(device->GetLogLines().size(), 2u);
    EXPECT_TRUE(file.LeftAlone());
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedLogFileTest, ::testing::ValuesIn(planted::kCases),
                         [](const ::testing::TestParamInfo<planted::Case>& row) {
                             return std::string(row.param.name);
                         });

class LogFileOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { clock->SetLocalTime({2026, 3, 4, 5, 6, 7}); }
    platform::ScopedVirtualClock clock;
    LogFileFolder folder;
};

// Run under sudo in the user's folder, the tool appends to the log file that
// an earlier run of the user left there.
TEST_F(LogFileOwnerTest, AFileOfTheFolderOwnerIsAppendedTo) {
    std::ofstream(kLogFile, std::ios::binary) << "earlier\r\n";
    if (::chown(".", planted::kOtherUser, planted::kOtherUser) != 0 ||
        ::chown(kLogFile, planted::kOtherUser, planted::kOtherUser) != 0) {
        GTEST_SKIP() << "only root can give the folder and the file to another user";
    }
    auto device = MakeDevice();
    const SaveLogResult result = device->SaveLogWithResult();
    EXPECT_TRUE(result.written) << platform::ToUtf8(result.reason);
    EXPECT_EQ(planted::Contents(kLogFile), "earlier\r\n" + Stamped("<< , SN42, hid:1 >>\r\n"));
}

// ------------------------------------------------------- a write that fails

// The child's view of one SaveLog, one field per line.
struct ChildSave {
    bool opened = false;
    bool written = false;
    std::string reason;
    size_t linesKept = 0;
    uintmax_t fileSize = 0;
};

// Runs SaveLog in a child process whose files may not grow beyond
// `fileSizeLimit` bytes, and reports what it saw.
ChildSave SaveLogUnderFileSizeLimit(CDevice& device, rlim_t fileSizeLimit) {
    const std::string text = file_size_limit::RunInChild(fileSizeLimit, [&] {
        const SaveLogResult result = device.SaveLogWithResult();
        std::error_code ignored;
        std::ostringstream report;
        report << result.opened << '\n'
               << result.written << '\n'
               << platform::ToUtf8(result.reason) << '\n'
               << device.GetLogLines().size() << '\n'
               << fs::file_size(kLogFile, ignored) << '\n';
        return report.str();
    });
    ChildSave seen;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    seen.opened = line == "1";
    std::getline(in, line);
    seen.written = line == "1";
    std::getline(in, seen.reason);
    in >> seen.linesKept >> seen.fileSize;
    return seen;
}

class FailedLogWriteTest : public ::testing::Test {
protected:
    void SetUp() override { clock->SetLocalTime({2026, 3, 4, 5, 6, 7}); }
    platform::ScopedVirtualClock clock;
    LogFileFolder folder;
};

TEST_F(FailedLogWriteTest, KeepsEveryLineAndCutsTheFileBackToItsLengthBeforeTheSave) {
    const std::string earlier = Stamped("an earlier attempt\r\n");
    std::ofstream(kLogFile, std::ios::binary) << earlier;
    auto device = MakeDevice();
    for (int i = 0; i < 20; ++i) device->LogMessage(L"line %d", i);  // far more than the limit lets through

    const ChildSave seen = SaveLogUnderFileSizeLimit(*device, earlier.size() + 100);
    EXPECT_TRUE(seen.opened);
    EXPECT_FALSE(seen.written);
    EXPECT_EQ(seen.reason, "File too large");
    EXPECT_EQ(seen.linesKept, 21u);
    EXPECT_EQ(seen.fileSize, earlier.size());

    // Without the limit the next save writes every line, once, after the earlier attempt.
    const SaveLogResult result = device->SaveLogWithResult();
    ASSERT_TRUE(result.written) << platform::ToUtf8(result.reason);
    std::string expected = earlier + Stamped("<< , SN42, hid:1 >>\r\n");
    for (int i = 0; i < 20; ++i) expected += Stamped("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(planted::Contents(kLogFile), expected);
}

TEST_F(FailedLogWriteTest, AFileThatCannotGrowAtAllKeepsEveryLine) {
    auto device = MakeDevice();
    const ChildSave seen = SaveLogUnderFileSizeLimit(*device, 0);
    EXPECT_TRUE(seen.opened);
    EXPECT_FALSE(seen.written);
    EXPECT_EQ(seen.reason, "File too large");
    EXPECT_EQ(seen.linesKept, 1u);
    EXPECT_EQ(seen.fileSize, 0u);
}

}  // namespace
