// Why a failed pass failed and what to do next, for a table of faults of the
// simulated box: the reason names the request, the block and attempt, the
// bound or the values read back; the device log keeps its own lines, word for
// word, and none of these words. On the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pass/FailureReason.h"
#include "app/pass/UpdatePass.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "device/ReleaseNumber.h"
#include "device/ReportFields.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

using Stat = report::FLW2Fields;
using LoadStat = report::LOADFields;

// One fault case: the faults given to the simulated box, the stage the pass must fail in, the
// exact reason and next step ExplainFailure must give, and a piece of text some device log line
// must contain.
struct ReasonRow {
    const char* name;
    std::vector<sim::Fault> faults;
    PassStage stage;
    std::string reason;
    std::string nextStep;
    std::string logLine;  // a line the device log holds as it always did
    sim::Mode mode = sim::Mode::MainProgram;
    bool severalBoxes = false;  // the pass of --all: reads the release first, marks a box of this release
};

// gtest prints a parameter through this overload, so a failing row shows its name instead of the
// bytes of the struct.
void PrintTo(const ReasonRow& row, std::ostream* out) { *out << row.name; }

const std::string kReplug = "check the cable, replug the box and run the update again";
const std::string kReplugRecover = "check the cable, replug the box and run the update again with --recover";

// Builds a FLW2 fault of the given stat and kind; block may be left empty, as the flash-start row
// leaves it, and the table's reasons count blocks from one, so block 1 shows as "block 2 of 2".
sim::Fault Flw2(uint8_t stat, sim::FaultKind kind, std::optional<uint32_t> block = 0, uint32_t occurrence = 0) {
    return sim::Fault{.code = kCodeFLW2, .stat = stat, .block = block, .occurrence = occurrence, .kind = kind};
}

class FailureReason : public ::testing::TestWithParam<ReasonRow> {
protected:
    // Runs UpdatePass directly on the first enumerated box rather than through RunPassOnFirstBox,
    // so only the pass's own outcome and observer calls take part.
    PassOutcome Run(const ReasonRow& row) {
        sim::BoxConfig config;
        config.mode = row.mode;
        sim::SimBox& box = bus->AddBox(config);
        // The block holds this release: the several-box pass marks it first.
        box.SetI2cRegister(16, kThisRelease.target);
        box.SetI2cRegister(17, kThisRelease.patch);
        box.SetI2cRegister(18, kThisRelease.minor);
        box.SetI2cRegister(19, kThisRelease.major);
        for (const sim::Fault& fault : row.faults) box.AddFault(fault);
        UpdatePassOptions options;
        // Both options follow severalBoxes, while skipWhenUpToDate stays off: the box that reads
        // as this release is still updated rather than ending as UpToDate. recoverLoader stays
        // off, so the Loader row fails in the MCU stage.
        options.readReleaseFirst = options.markUnfinished = row.severalBoxes;
        boxes.Enumerate();
        current = boxes.GetAt(0);
        return UpdatePass(*current, observer, options).Run();
    }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    TestImages images;
    CDeviceList boxes{kTargetProductId, L"ZEMKRUpdate"};
    std::shared_ptr<CDevice> current;
    // An observer with no overrides: every call falls to the interface's empty defaults.
    struct : IUpdatePassObserver {
    } observer;
};

TEST_P(FailureReason, NamesWhatFailedAndWhatToDoNextOutsideTheDeviceLog) {
    const ReasonRow& row = GetParam();
    const PassOutcome outcome = Run(row);

    // operator== compares kind, the not-opened reason and the stage only, so this holds whatever
    // failure the box recorded; ExplainFailure then reads that record from the same outcome.
    ASSERT_EQ(outcome, PassOutcome::StageFailed(row.stage));
    const FailureExplanation why = ExplainFailure(outcome);
    EXPECT_EQ(why.reason, row.reason);
    EXPECT_EQ(why.nextStep, row.nextStep);

    // The log must keep its own wording somewhere (a substring match on any line), and no line may
    // carry the reason text, which lives only outside the log.
    bool partLine = false;
    for (const CString& line : current->GetLogLines()) {
        const std::string text = platform::ToUtf8(line);
        partLine = partLine || text.find(row.logLine) != std::string::npos;
        EXPECT_EQ(text.find(why.reason), std::string::npos) << text;
    }
    EXPECT_TRUE(partLine) << "the device log keeps \"" << row.logLine << "\"";
}

// Test names come from each row's name. Without readReleaseFirst the pass sends no IICR before the
// release step, so occurrence 1 of IICR falls there; in the severalBoxes rows the first IICR is
// the release read before changes, so occurrence 2 hits the mark.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureReason,
    ::testing::Values(
        ReasonRow{"FlashCrcEveryAttempt",
                  {Flw2(Stat::kStatBlockEnd, sim::FaultKind::CrcError, 1)},
                  PassStage::Fpga,
                  "CRC error in block 2 of 2, third attempt",
                  kReplug,
                  "CRC error! "},
        ReasonRow{"BlockStartUnanswered",
                  {Flw2(Stat::kStatBlockStart, sim::FaultKind::NoAnswer)},
                  PassStage::Fpga,
                  "no answer to FLW2 block start within 5 s in block 1 of 2, third attempt",
                  kReplug,
                  "command timeout: FLW2(stat=1)"},
        ReasonRow{"FlashStartUnanswered",
                  {Flw2(Stat::kStatFlashStart, sim::FaultKind::NoAnswer, std::nullopt, 2)},
                  PassStage::SpiRom,
                  "no answer to FLW2 flash start within 5 s",
                  kReplug,
                  "command timeout: FLW2(stat=0)"},
        ReasonRow{"UnpluggedDuringTheFlashWrite",
                  {Flw2(Stat::kStatData, sim::FaultKind::Unplug, 0, 3)},
                  PassStage::Fpga,
                  "FLW2 block start could not be sent in block 1 of 2, third attempt: the box left the bus",
                  kReplug,
                  "FPGA update failed."},
        ReasonRow{"LoaderAtTheStart",
                  {},
                  PassStage::Mcu,
                  "the box runs its loader (version 0.1.0): an earlier update was cut off",
                  "run the update again with --recover to finish it",
                  "update failed because loader found.",
                  sim::Mode::Loader},
        // The log's line says "loader found" for an unanswered VER; the reason does not.
        ReasonRow{"VersionUnanswered",
                  {sim::Fault{.code = kCodeVER, .occurrence = 1, .kind = sim::FaultKind::NoAnswer}},
                  PassStage::Mcu,
                  "no answer to VER within 0.3 s",
                  kReplugRecover,
                  "update failed because loader found."},
        ReasonRow{
            "LoaderNeverStarts",
            {sim::Fault{
                .code = kCodeLOAD, .stat = LoadStat::kStatRun, .occurrence = 1, .kind = sim::FaultKind::NoReturn}},
            PassStage::Mcu,
            "the box did not come back as loader within 60 s",
            kReplugRecover,
            "uCOM update failed."},
        ReasonRow{
            "LoaderCrc",
            {sim::Fault{
                .code = kCodeLOAD, .stat = LoadStat::kStatEnd, .occurrence = 1, .kind = sim::FaultKind::CrcError}},
            PassStage::Mcu,
            "CRC error in the loader the box received",
            kReplugRecover,
            "CRC error!"},
        ReasonRow{"BackInTheWrongModeAfterReset",
                  {sim::Fault{.code = kCodeRESET, .occurrence = 1, .kind = sim::FaultKind::ReturnWrongMode}},
                  PassStage::Fpga,
                  "the box did not come back as main program within 60 s",
                  kReplug,
                  "FPGA update failed."},
        ReasonRow{"ReleaseReadBackDiffers",
                  {sim::Fault{.code = kCodeIICR,
                              .occurrence = 1,
                              .kind = sim::FaultKind::WrongPayload,
                              .payloadOffset = 12,
                              .payloadValue = 9}},
                  PassStage::ReleaseNo,
                  "release 1.0.9 (target 17) read back instead of 1.0.1",
                  kReplug,
                  "SPIROM update finished."},
        ReasonRow{"MarkUnanswered",
                  {sim::Fault{.code = kCodeIICR, .occurrence = 2, .kind = sim::FaultKind::NoAnswer}},
                  PassStage::UpdateMark,
                  "no answer to IICR within 0.3 s",
                  kReplug,
                  "mark update started : not read back",
                  sim::Mode::MainProgram,
                  true},
        ReasonRow{"MarkReadBackDiffers",
                  {sim::Fault{.code = kCodeIICR,
                              .occurrence = 2,
                              .kind = sim::FaultKind::WrongPayload,
                              .payloadOffset = 12,
                              .payloadValue = 9}},
                  PassStage::UpdateMark,
                  "release 0.0.9 (target 17) read back instead of the mark 0.0.0 (target 17)",
                  kReplug,
                  "mark update started : not read back",
                  sim::Mode::MainProgram,
                  true}),
    [](const ::testing::TestParamInfo<ReasonRow>& row) { return std::string(row.param.name); });

}  // namespace
