// The pass as the several-box modes run it (UpdatePassOptions readReleaseFirst,
// markUnfinished, skipWhenUpToDate): what it reads before its changes, the
// mark of an update under way written as the first change to a box that holds
// this release, and which boxes it leaves as up to date. Against the simulated
// box, whose recorded requests are the wire; on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pass/UpdatePass.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "device/ReleaseNumber.h"
#include "device/ReportFields.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

constexpr size_t kIicwRegisterByte = report::IICWFields::kRegisterAddress;
constexpr size_t kIicwValueByte = 11;  // the one data byte of an IICW

// What the pass tells, and how many requests the box had taken when the
// change window opened.
class MarkObserver final : public IUpdatePassObserver {
public:
    explicit MarkObserver(const sim::SimBox*& box) : m_box(box) {}

    void OnStatusText(const CString& text) override { texts.push_back(platform::ToUtf8(text)); }
    void OnChangesStarting() override { requestsBeforeChanges = m_box->ReceivedReports().size(); }
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override {
        if (!beforeChanges) return;
        ++releasesToldBefore;
        releaseBefore.reset();
        if (release != nullptr) releaseBefore = *release;
    }

    std::vector<std::string> texts;
    std::optional<size_t> requestsBeforeChanges;
    int releasesToldBefore = 0;
    std::optional<BoxRelease> releaseBefore;

private:
    const sim::SimBox*& m_box;
};

class UpdateMarkPass : public ::testing::Test {
protected:
    // A box holding `release` in its block, running its main program of
    // `mainVersion` (0: this build's) or its loader.
    sim::SimBox& AddBox(const ReleaseNumber& release, sim::Mode mode = sim::Mode::MainProgram,
                        uint32_t mainVersion = 5009) {
        sim::BoxConfig config;
        config.mode = mode;
        config.path = L"sim:1209:0001:SIM0001";
        config.serialNumber = L"SIM0001";
        config.mainVersion = mainVersion == 0 ? ThisMainVersion() : mainVersion;
        sim::SimBox& box = bus->AddBox(config);
        box.SetI2cRegister(16, release.target);
        box.SetI2cRegister(17, release.patch);
        box.SetI2cRegister(18, release.minor);
        box.SetI2cRegister(19, release.major);
        watched = &box;
        return box;
    }
    uint32_t ThisMainVersion() const {
        return ImageVersion(UpdateImage{images.main.data(), static_cast<uint32_t>(images.main.size())});
    }
    // The options of a pass of --all, --serial several times and --watch.
    static UpdatePassOptions SeveralBoxes(bool recover = false, bool skipCurrent = false) {
        UpdatePassOptions options;
        options.recoverLoader = recover;
        options.readReleaseFirst = true;
        options.markUnfinished = true;
        options.skipWhenUpToDate = skipCurrent;
        return options;
    }
    PassOutcome RunPass(const UpdatePassOptions& options) {
        boxes.Enumerate();
        current = boxes.GetAt(0);
        return UpdatePass(*current, observer, options).Run();
    }
    std::vector<uint8_t> Codes() const {
        std::vector<uint8_t> codes;
        for (const auto& report : watched->ReceivedReports()) codes.push_back(report[report::kCodeByte]);
        return codes;
    }
    // The codes before the first request with `code` (all of them when none).
    std::vector<uint8_t> CodesBefore(uint8_t code) const {
        const std::vector<uint8_t> codes = Codes();
        return {codes.begin(), std::find(codes.begin(), codes.end(), code)};
    }
    size_t LogCount(const std::string& message) const {
        size_t count = 0;
        for (const CString& line : current->GetLogLines()) {
            if (platform::ToUtf8(line).find(message) != std::string::npos) ++count;
        }
        return count;
    }
    ReleaseNumber Block() const {
        return ReleaseNumber{watched->I2cRegister(16), watched->I2cRegister(19), watched->I2cRegister(18),
                             watched->I2cRegister(17)};
    }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    TestImages images;
    const sim::SimBox* watched = nullptr;
    MarkObserver observer{watched};
    CDeviceList boxes{kTargetProductId, L"ZEMKRUpdate"};
    std::shared_ptr<CDevice> current;
};

// The mark's requests: after VER and the release read, inside the change
// window, before anything else changes the box.
const std::vector<uint8_t> kReadThenMark = {kCodeVER,   kCodeIICR,  kCodeGPIOR, kCodeGPIOW,
                                            kCodeIICW,  kCodeIICW,  kCodeIICW,  kCodeIICW,
                                            kCodeGPIOR, kCodeGPIOW, kCodeIICR,  kCodeVER};  // the last: UpdateMcu's own

TEST_F(UpdateMarkPass, ABoxHoldingThisReleaseIsMarkedFirstInsideTheChangeWindow) {
    sim::SimBox& box = AddBox(kThisRelease);

    EXPECT_EQ(RunPass(SeveralBoxes()), PassOutcome::Succeeded());

    EXPECT_EQ(CodesBefore(kCodeLOAD), kReadThenMark);
    const auto reports = box.ReceivedReports();
    ASSERT_TRUE(observer.requestsBeforeChanges.has_value());
    EXPECT_EQ(*observer.requestsBeforeChanges, 2u) << "VER and IICR come before the window, the mark inside it";
    // The four writes of the mark: registers 16..19 = 17, 0, 0, 0.
    const uint8_t values[] = {kReleaseTarget, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reports[4 + i][kIicwRegisterByte], 16 + i);
        EXPECT_EQ(reports[4 + i][kIicwValueByte], values[i]);
    }
    EXPECT_EQ(Block(), kThisRelease) << "the release step writes the release over the mark";
    EXPECT_EQ(LogCount("mark update started : target=17, ver 0.0.0"), 1u);
    EXPECT_EQ(LogCount("write release No : target=17, ver 1.0.1"), 1u) << "the release step's alone";
    ASSERT_TRUE(observer.releaseBefore.has_value());
    EXPECT_EQ(observer.releaseBefore->patch, kReleasePatch);
}

TEST_F(UpdateMarkPass, ABoxHalfWrittenAfterItsMarkNoLongerReadsAsThisRelease) {
    sim::SimBox& box = AddBox(kThisRelease);
    box.AddFault(sim::Fault{.code = kCodeFLW2, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});

    EXPECT_EQ(RunPass(SeveralBoxes()), PassOutcome::StageFailed(PassStage::Fpga));

    EXPECT_EQ(Block(), kUnfinishedUpdateMark);
}

// A mark that does not read back ends the pass before any other change.
struct MarkFailureRow {
    const char* name;
    sim::Fault fault;
};

void PrintTo(const MarkFailureRow& row, std::ostream* out) { *out << row.name; }

class UpdateMarkFailure : public UpdateMarkPass, public ::testing::WithParamInterface<MarkFailureRow> {};

TEST_P(UpdateMarkFailure, EndsThePassWithTheBoxOtherwiseUnchanged) {
    sim::SimBox& box = AddBox(kThisRelease);
    box.AddFault(GetParam().fault);

    EXPECT_EQ(RunPass(SeveralBoxes()), PassOutcome::StageFailed(PassStage::UpdateMark));

    EXPECT_EQ(observer.texts.back(), "Error: Marking the update.");
    const std::vector<uint8_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeLOAD), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeFLW2), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeRESET), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeSPIW), 0);
    EXPECT_TRUE(box.McuMainProgram().empty());
    EXPECT_TRUE(box.McuLoader().empty());
    EXPECT_EQ(box.Flash(0, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(LogCount("mark update started : not read back"), 1u);
    EXPECT_EQ(LogCount("uCOM update start."), 0u);
    EXPECT_FALSE(current->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateMarkFailure,
    ::testing::Values(
        // The first IICR is the read before the changes, the second the mark's read-back.
        MarkFailureRow{"ReadBackUnanswered",
                       sim::Fault{.code = kCodeIICR, .occurrence = 2, .kind = sim::FaultKind::NoAnswer}},
        MarkFailureRow{"ReadBackDiffers", sim::Fault{.code = kCodeIICR,
                                                     .occurrence = 2,
                                                     .kind = sim::FaultKind::WrongPayload,
                                                     .payloadOffset = 12,
                                                     .payloadValue = 9}},
        MarkFailureRow{"PatchWriteNotApplied",
                       sim::Fault{.code = kCodeIICW, .occurrence = 2, .kind = sim::FaultKind::NotApplied}}),
    [](const ::testing::TestParamInfo<MarkFailureRow>& row) { return std::string(row.param.name); });

TEST_F(UpdateMarkPass, AStopBeforeTheMarkLeavesTheBoxUntouched) {
    sim::SimBox& box = AddBox(kThisRelease);
    const std::atomic<bool> stop{true};
    UpdatePassOptions options = SeveralBoxes();
    options.stopBeforeChanges = &stop;

    EXPECT_EQ(RunPass(options), PassOutcome::Stopped());

    EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
    EXPECT_FALSE(observer.requestsBeforeChanges.has_value());
    EXPECT_EQ(Block(), kThisRelease);
    EXPECT_EQ(box.RunningVersion(), 5009u);
    EXPECT_EQ(LogCount("mark update started"), 0u);
}

TEST_F(UpdateMarkPass, ABoxInItsLoaderIsNotAskedTheReleaseBeforeItsMcuUpdate) {
    AddBox(kThisRelease, sim::Mode::Loader);

    EXPECT_EQ(RunPass(SeveralBoxes(false)), PassOutcome::StageFailed(PassStage::Mcu));

    EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCodeVER, kCodeVER})) << "refused by UpdateMcu, after its own VER";
    EXPECT_EQ(LogCount("IICR"), 0u);
    EXPECT_EQ(LogCount("update failed because loader found."), 1u);
    EXPECT_EQ(observer.releasesToldBefore, 0);
    EXPECT_EQ(Block(), kThisRelease);
}

TEST_F(UpdateMarkPass, WithRecoverABoxInItsLoaderIsReadAndMarkedOnceItsMainProgramAnswers) {
    sim::SimBox& box = AddBox(kThisRelease, sim::Mode::Loader);

    EXPECT_EQ(RunPass(SeveralBoxes(true)), PassOutcome::Succeeded());

    const std::vector<uint8_t> codes = Codes();
    const auto lastLoad = std::find(codes.rbegin(), codes.rend(), kCodeLOAD).base();
    const auto firstFlash = std::find(codes.begin(), codes.end(), kCodeFLW2);
    ASSERT_LT(lastLoad, firstFlash);
    EXPECT_EQ(std::count(codes.begin(), lastLoad, kCodeIICR), 0) << "no IICR before the MCU update";
    const std::vector<uint8_t> between(lastLoad, firstFlash);
    // The VER of the re-open (the new main program answers), the read, the mark.
    const std::vector<uint8_t> readThenMark = {kCodeVER,  kCodeIICR, kCodeGPIOR, kCodeGPIOW, kCodeIICW, kCodeIICW,
                                               kCodeIICW, kCodeIICW, kCodeGPIOR, kCodeGPIOW, kCodeIICR};
    EXPECT_EQ(between, readThenMark);
    EXPECT_EQ(LogCount("Error: IICR"), 0u);
    EXPECT_EQ(LogCount("mark update started : target=17, ver 0.0.0"), 1u);
    EXPECT_EQ(Block(), kThisRelease);
    EXPECT_EQ(box.McuMainProgram(), images.main);
    ASSERT_TRUE(observer.releaseBefore.has_value());
    EXPECT_EQ(observer.releaseBefore->major, kReleaseMajor);
}

// Which boxes a pass that may skip (--skip-current) leaves as up to date, and
// which it marks; without the skip every box is updated.
struct SkipRow {
    const char* name;
    ReleaseNumber release;
    sim::Mode mode;
    uint32_t mainVersion;  // 0: this build's
    bool skipCurrent;
    std::optional<sim::Fault> fault;
    bool upToDate;
    bool marked;
    bool releaseRead;  // the observer was told a release before the changes
};

void PrintTo(const SkipRow& row, std::ostream* out) { *out << row.name; }

class SkipCurrent : public UpdateMarkPass, public ::testing::WithParamInterface<SkipRow> {};

TEST_P(SkipCurrent, LeavesOnlyABoxRunningThisMainProgramAndHoldingThisRelease) {
    const SkipRow& row = GetParam();
    sim::SimBox& box = AddBox(row.release, row.mode, row.mainVersion);
    if (row.fault) box.AddFault(*row.fault);

    const PassOutcome outcome = RunPass(SeveralBoxes(row.mode == sim::Mode::Loader, row.skipCurrent));

    if (row.upToDate) {
        EXPECT_EQ(outcome, PassOutcome::UpToDate());
        EXPECT_EQ(Codes(), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
        EXPECT_EQ(Block(), row.release);
    } else {
        EXPECT_EQ(outcome, PassOutcome::Succeeded());
        EXPECT_EQ(box.McuMainProgram(), images.main);
        EXPECT_EQ(Block(), kThisRelease);
    }
    EXPECT_EQ(LogCount("mark update started : target=17, ver 0.0.0"), row.marked ? 1u : 0u);
    EXPECT_EQ(observer.releaseBefore.has_value(), row.releaseRead);
}

const ReleaseNumber kOtherPatch{kReleaseTarget, kReleaseMajor, kReleaseMinor, static_cast<uint8_t>(kReleasePatch + 1)};

INSTANTIATE_TEST_SUITE_P(
    Boxes, SkipCurrent,
    ::testing::Values(
        SkipRow{"Current", kThisRelease, sim::Mode::MainProgram, 0, true, {}, true, false, true},
        SkipRow{"CurrentWithoutSkip", kThisRelease, sim::Mode::MainProgram, 0, false, {}, false, true, true},
        SkipRow{"ThisReleaseOtherMainProgram", kThisRelease, sim::Mode::MainProgram, 5009, true, {}, false, true, true},
        // Recovered (--recover): read and marked after its MCU update.
        SkipRow{"ThisReleaseInItsLoader", kThisRelease, sim::Mode::Loader, 0, true, {}, false, true, true},
        SkipRow{"ReleaseDiffersInThePatch", kOtherPatch, sim::Mode::MainProgram, 0, true, {}, false, false, true},
        SkipRow{"UnfinishedMark", kUnfinishedUpdateMark, sim::Mode::MainProgram, 0, true, {}, false, false, true},
        SkipRow{"NoAnswerToTheReleaseRead", kThisRelease, sim::Mode::MainProgram, 0, true,
                sim::Fault{.code = kCodeIICR, .occurrence = 1, .kind = sim::FaultKind::NoAnswer}, false, false, false}),
    [](const ::testing::TestParamInfo<SkipRow>& row) { return std::string(row.param.name); });

// The dialog's and the single --cli pass: no VER or IICR of its own, no mark,
// even for a box that holds this release.
TEST_F(UpdateMarkPass, TheSingleBoxPassSendsOnlyTheUpdatesRequests) {
    AddBox(kThisRelease);

    std::shared_ptr<CDevice> first;
    EXPECT_EQ(RunPassOnFirstBox(boxes, first, observer), PassOutcome::Succeeded());

    EXPECT_EQ(CodesBefore(kCodeLOAD), (std::vector<uint8_t>{kCodeVER}));
    const std::vector<uint8_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeIICR), 1) << "the release step's read-back alone";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeIICW), 4);
    EXPECT_EQ(observer.releasesToldBefore, 0);
}

}  // namespace
