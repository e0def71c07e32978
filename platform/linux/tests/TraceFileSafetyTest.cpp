// The wire trace on Linux: a write that fails after the open (a file-size
// limit in a child process) and names planted by another user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/Text.h"
#include "platform/linux/tests/FileSizeLimit.h"
#include "platform/linux/tests/PlantedFiles.h"
#include "platform/tests/TraceFileFixture.h"

namespace platform {
namespace {

// A write that fails after the open (here a file-size limit; a full disk
// alike) makes Close report it.
TEST_F(TraceFileTest, CloseReportsLinesThatCouldNotBeWritten) {
    const std::string seen = file_size_limit::RunInChild(100, [this] {
        std::wstring reason;
        auto trace = TraceFile::Create(m_fileName, &reason);
        if (trace == nullptr) return "not created: " + ToUtf8(reason);
        const std::vector<uint8_t> report = Report({0x00, 0x10});  // one line of 260 bytes
        trace->OnReport(true, report.data(), report.size());
        std::wstring again;
        const bool closed = trace->Close(&reason);
        const bool closedAgain = trace->Close(&again);  // a second Close must not turn the failure into success
        return std::string(closed ? "closed" : "failed") + "\n" + ToUtf8(reason) + "\n" +
               (closedAgain ? "closed" : "failed") + "\n" + ToUtf8(again);
    });
    const std::string reason = "Cannot write the trace file " + m_fileName + ": File too large";
    EXPECT_EQ(seen, "failed\n" + reason + "\nfailed\n" + reason);
}

// What another user may have left under the trace's name in a folder both
// can write: refused at once, and nothing it leads to is emptied or created.
class PlantedTraceFileTest : public TraceFileTest, public ::testing::WithParamInterface<planted::Case> {};

TEST_P(PlantedTraceFileTest, IsRefusedWithoutWaitingAndLeftAlone) {
    planted::PlantedFile file(GetParam().kind, m_dir, "planted.trace");
    if (!file.Made()) GTEST_SKIP() << "only root can plant this here";
    auto creating = std::async(std::launch::async, [&] {
        std::wstring reason;
        std::unique_ptr<TraceFile> trace = TraceFile::Create(file.Path(), &reason);
        return std::make_pair(std::move(trace), reason);
    });
    if (creating.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        file.ReleaseWaitingWriter();
        ADD_FAILURE() << "Create waited for a reader of the FIFO";
    }
    auto [trace, reason] = creating.get();
    EXPECT_EQ(trace, nullptr);
    EXPECT_THAT(ToUtf8(reason), ::testing::HasSubstr("Cannot create the trace file " + file.Path().string() + ": "));
    EXPECT_THAT(ToUtf8(reason), ::testing::HasSubstr(GetParam().reason));
    trace.reset();
    EXPECT_TRUE(file.LeftAlone());
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedTraceFileTest, ::testing::ValuesIn(planted::kCases),
                         [](const ::testing::TestParamInfo<planted::Case>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace platform
