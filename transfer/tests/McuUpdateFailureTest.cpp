// Every way the microcontroller update fails, with the text it leaves in the
// device log and what it reports.
#include <gtest/gtest.h>

#include "TransferTestSupport.h"

namespace transfer_test {
namespace {

// Report codes of the LOAD and VER requests, used to pick those requests out of what the box
// received.
constexpr uint8_t kLoad = 14;
constexpr uint8_t kVer = 16;
constexpr uint32_t kLoaderAddress = 0x10001000;

// One way the stage can fail after the transfers begin, with the faults injected into the
// simulated box, the log texts expected before "uCOM update failed." and the number of LOAD run
// steps (stat 4) the box received.
struct FailureCase {
    const char* name;
    std::vector<sim::Fault> faults;
    std::vector<std::wstring> texts;  // logged in this order
    // 0 when the loader's transfer fails, 1 when the loader ran but the stage stopped before or
    // during the main program, 2 when both run steps went out.
    size_t runSteps;                  // LOAD run steps sent before the stage gave up
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class McuUpdateFailure : public BoxTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // 2808 bytes gives 176 records of 16 bytes (175 full, 8 bytes in the last), which the image
    // record fault below counts past.
    std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
};

// A failure after the transfers began: "uCOM update failed." and the end report.
TEST_P(McuUpdateFailure, FailsWithItsTextAndTheEndReport) {
    // Faults must be in place before UpdateMcu starts, since the box applies them while it
    // answers.
    for (const sim::Fault& fault : GetParam().faults) box->AddFault(fault);

    EXPECT_FALSE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));

    std::vector<std::wstring> expected = GetParam().texts;
    expected.push_back(L"uCOM update failed.");
    EXPECT_TRUE(LoggedInOrder(expected)) << ::testing::PrintToString(Messages());
    EXPECT_FALSE(Logged(L"uCOM update finished."));
    ASSERT_FALSE(progress.events.empty());
    // The first progress event announces the total of both images, 2808 + 32300 = 35108; the last
    // one ends with 1 on failure, where a success ends with 0.
    EXPECT_EQ(progress.events.front(), (Progress{1, 0, 2808 + 32300}));
    EXPECT_EQ(progress.events.back(), (Progress{1, 2, 1}));
    // A transfer stops at its failure: no run step follows it.
    EXPECT_EQ(ReportsOf(Received(), kLoad, 4).size(), GetParam().runSteps);
}

// LoadFault's first argument is the LOAD step (0 start, 1 record, 2 end, 4 run) and its third
// picks the occurrence of that step counted across both transfers, starting at 1 when given: 2 is
// the main program's start or end step, 7 is the loader's seventh record, and 176 + 100 is the
// main program's hundredth record.
const FailureCase kFailures[] = {
    {"LoaderStartNotWritten",
     {LoadFault(0, sim::FaultKind::WriteFailure)},
     {L"loader update start.", L"can not write to device: LOAD(stat=0)"},
     0},
    {"LoaderStartUnanswered",
     {LoadFault(0, sim::FaultKind::NoAnswer)},
     {L"loader update start.", L"command time out: LOAD(stat=0)"},
     0},
    {"LoaderRecordNotWritten",
     {LoadFault(1, sim::FaultKind::WriteFailure, 7)},
     {L"loader update start.", L"can not write to device: LOAD(stat=1)"},
     0},
    {"LoaderEndNotWritten",
     {LoadFault(2, sim::FaultKind::WriteFailure)},
     {L"loader update start.", L"can not write to device: LOAD(stat=2)"},
     0},
    {"LoaderEndUnanswered",
     {LoadFault(2, sim::FaultKind::NoAnswer)},
     {L"loader update start.", L"command time out: LOAD(stat=2)"},
     0},
    {"LoaderCrcError", {LoadFault(2, sim::FaultKind::CrcError)}, {L"loader update start.", L"CRC error!"}, 0},
    {"LoaderNeverComesBack",
     {LoadFault(4, sim::FaultKind::NoReturn)},
     {L"loader update finished.", L"Wait for re-opening loader", L"Failed to open loader."},
     1},
    {"MainProgramComesBackInsteadOfTheLoader",
     {LoadFault(4, sim::FaultKind::ReturnWrongMode)},
     {L"loader update finished.", L"Wait for re-opening loader", L"Failed to open loader."},
     1},
    {"ImageStartUnanswered",
     {LoadFault(0, sim::FaultKind::NoAnswer, 2)},
     {L"image update start.", L"command time out: LOAD(stat=0)"},
     1},
    {"ImageRecordNotWritten",
     {LoadFault(1, sim::FaultKind::WriteFailure, 176 + 100)},
     {L"image update start.", L"can not write to device: LOAD(stat=1)"},
     1},
    {"ImageEndUnanswered",
     {LoadFault(2, sim::FaultKind::NoAnswer, 2)},
     {L"image update start.", L"command time out: LOAD(stat=2)"},
     1},
    {"ImageCrcError", {LoadFault(2, sim::FaultKind::CrcError, 2)}, {L"image update start.", L"CRC error!"}, 1},
    {"MainProgramNeverComesBack",
     {LoadFault(4, sim::FaultKind::NoReturn, 2)},
     {L"image update finished.", L"Wait for re-opening main program", L"Failed to open main program."},
     2},
};

// Each case is named after its name field, so a failure shows which row broke.
INSTANTIATE_TEST_SUITE_P(Load, McuUpdateFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Refusals before any transfer: no LOAD, no progress, no "uCOM update failed.".
struct RefusalCase {
    const char* name;
    // Both images are built with these sizes; 0 means an empty buffer.
    uint32_t imageSize;
    uint32_t loaderSize;
    std::vector<std::wstring> texts;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class McuUpdateRefusal : public BoxTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(McuUpdateRefusal, RefusesBeforeSendingAnything) {
    const RefusalCase& c = GetParam();
    const std::vector<uint8_t> image = MakeMcuImage(c.imageSize, 5010, 0, 0x22);
    const std::vector<uint8_t> loader = MakeMcuImage(c.loaderSize, 1001, kLoaderAddress, 0x11);

    EXPECT_FALSE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));

    // Equality, not order alone: a refusal logs nothing beyond the start line and these texts.
    std::vector<std::wstring> expected{L"uCOM update start."};
    expected.insert(expected.end(), c.texts.begin(), c.texts.end());
    EXPECT_EQ(Messages(), expected);
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(ReportsOf(Received(), kLoad).empty());
    // The version is still asked once before the images are checked.
    EXPECT_EQ(ReportsOf(Received(), kVer).size(), 1u);
}

// 300 bytes is the smallest accepted main program, so 299 and 296 are refused, and 302 and 2806
// are refused as not a multiple of 4 bytes; the loader rows first log the image line because the
// image passed its checks.
const RefusalCase kRefusals[] = {
    {"EmptyImage", 0, 2808, {L"Failed to load image"}},
    {"Image299Bytes", 299, 2808, {L"invalid image"}},
    {"Image296Bytes", 296, 2808, {L"invalid image"}},
    {"ImageNotWholeWords", 302, 2808, {L"invalid image"}},
    {"EmptyLoader", 32300, 0, {L"image: Ver. 0.5.10 (32300bytes)", L"Failed to load loader"}},
    {"Loader296Bytes", 32300, 296, {L"image: Ver. 0.5.10 (32300bytes)", L"invalid loader"}},
    {"LoaderNotWholeWords", 32300, 2806, {L"image: Ver. 0.5.10 (32300bytes)", L"invalid loader"}},
};

INSTANTIATE_TEST_SUITE_P(Images, McuUpdateRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class McuUpdateVersionCheck : public BoxTest {};

// A failed VER leaves the version at 0, which reads as the loader.
TEST_F(McuUpdateVersionCheck, UnansweredVerIsTakenForTheLoader) {
    // Only the code and kind are set, so the fault hits the VER request.
    sim::Fault fault;
    fault.code = kVer;
    fault.kind = sim::FaultKind::NoAnswer;
    box->AddFault(fault);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);

    EXPECT_FALSE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));
    // The timed-out VER is logged, then the zero version is read as the loader and the stage stops
    // before any LOAD.
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"uCOM update start.", L"Error: VER(command timeout)",
                                                     L"update failed because loader found."}));
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(ReportsOf(Received(), kLoad).empty());
}

// The box starts in its loader; the three-argument call used here refuses it, where the stage log
// test passes Recover to go on.
class McuUpdateOnLoader : public BoxTest {
protected:
    sim::BoxConfig Config() const override {
        sim::BoxConfig config;
        config.mode = sim::Mode::Loader;
        return config;
    }
};

TEST_F(McuUpdateOnLoader, BoxRunningItsLoaderIsRefused) {
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    EXPECT_FALSE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));
    // No VER error line here: the box answered, and its mode alone brings the refusal.
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"uCOM update start.", L"update failed because loader found."}));
    EXPECT_TRUE(progress.events.empty());
}

}  // namespace
}  // namespace transfer_test
