// The update pass on the worker thread, against the simulated box, on the
// virtual clock: texts and their order, pauses, final states, which device
// is touched and closed, which image each stage receives.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/dialog/tests/PassFixture.h"

namespace {

bool AllErased(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

class UpdatePassTest : public PassFixture {};

TEST_F(UpdatePassTest, SuccessfulPassShowsEveryTextInOrderAndWritesEveryImage) {
    sim::SimBox& box = AddBox();
    CreateDialog();
    bool openAtFinalState = true;
    view.onPost = [&](UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_UPDATE_STATE && wParam == UPDATE_STATE_SUCCEEDED) {
            openAtFinalState = dialog->GetCurrentDevice()->IsOpen();
        }
    };
    const uint64_t pressed = RunPass();

    EXPECT_EQ(Texts(),
              (std::vector<CString>{L"Device detected.", L"Updating uCOM.", L"Updating FPGA.", L"Updating SPIROM.",
                                    L"Writing Release No.", L"update ver.1.0.1", L"Update succeeded."}));
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_SUCCEEDED}));
    // The worker sleeps 500 ms after Update before the pass starts.
    EXPECT_EQ(TimeOfState(UPDATE_STATE_BUSY), static_cast<int64_t>(pressed + 500));
    // 500 + 500 ms after the box was detected, before the images are looked up.
    EXPECT_EQ(TimeOfText(L"Updating uCOM.") - TimeOfText(L"Device detected."), 1000);
    EXPECT_EQ(TimeOfText(L"Update succeeded.") - TimeOfText(L"update ver.1.0.1"), 500);
    EXPECT_FALSE(openAtFinalState) << "the box must be closed before state 2 is posted";
    EXPECT_EQ(view.Posts().back().message, static_cast<UINT>(WM_UPDATE_STATE)) << "the final state is the last post";

    // What reached the box.
    EXPECT_EQ(box.McuLoader(), images->loader);
    EXPECT_EQ(box.McuMainProgram(), images->main);
    EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images->fpga.size())), images->fpga);
    EXPECT_EQ(box.Flash(0x200000, static_cast<uint32_t>(images->spirom.size())), images->spirom);
    EXPECT_EQ(box.I2cRegister(16), 17);
    EXPECT_EQ(box.I2cRegister(17), 1);
    EXPECT_EQ(box.I2cRegister(18), 0);
    EXPECT_EQ(box.I2cRegister(19), 1);

    // Success leaves the log in memory: no file, buttons as after success.
    EXPECT_FALSE(directory.Exists(kLogFile));
    EXPECT_FALSE(dialog->GetCurrentDevice()->GetLogLines().empty());
    EXPECT_EQ(view.status, L"Update succeeded.");
    EXPECT_FALSE(view.updateEnabled);
    EXPECT_TRUE(view.closeEnabled);
}

TEST_F(UpdatePassTest, WholePassWithTheBuiltInImagesSucceeds) {
    images.reset();  // the build's embedded images
    sim::SimBox& box = AddBox();
    CreateDialog();
    RunPass();
    ASSERT_EQ(Texts().back(), L"Update succeeded.");
    const UpdateImage fpga = LoadUpdateImage(IDR_R4B_FPGA);
    ASSERT_GT(fpga.size, 0u);
    EXPECT_EQ(box.Flash(0, fpga.size), std::vector<uint8_t>(fpga.data, fpga.data + fpga.size));
    const UpdateImage main = LoadUpdateImage(IDR_R4B_FIRMWARE);
    EXPECT_EQ(box.McuMainProgram(), std::vector<uint8_t>(main.data, main.data + main.size));
}

// --- a failing stage ---

struct StageFailure {
    const char* name;
    sim::Fault fault;
    const wchar_t* errorText;
    const wchar_t* lastStageText;  // the last text before the error
};

std::ostream& operator<<(std::ostream& out, const StageFailure& row) { return out << row.name; }

class StageFailureTest : public PassFixture, public ::testing::WithParamInterface<StageFailure> {};

TEST_P(StageFailureTest, ShowsTheStageErrorClosesTheBoxAndSavesItsLog) {
    const StageFailure& row = GetParam();
    sim::SimBox& box = AddBox();
    box.AddFault(row.fault);
    CreateDialog();
    bool openAtFinalState = true;
    view.onPost = [&](UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_UPDATE_STATE && wParam == UPDATE_STATE_FAILED) {
            openAtFinalState = dialog->GetCurrentDevice()->IsOpen();
        }
    };
    RunPass();

    const std::vector<CString> texts = Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), row.errorText);
    EXPECT_EQ(texts[texts.size() - 2], row.lastStageText) << "a failure ends the pass at once";
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_FAILED}));
    // 500 ms, then the close (whose own bounded wait for the reader thread
    // takes a few milliseconds), then the state.
    EXPECT_GE(TimeOfState(UPDATE_STATE_FAILED) - TimeOfText(row.errorText), 500);
    EXPECT_LT(TimeOfState(UPDATE_STATE_FAILED) - TimeOfText(row.errorText), 600);
    EXPECT_FALSE(openAtFinalState);

    // State 3: both buttons again, the log appended to its file and emptied.
    EXPECT_TRUE(view.updateEnabled);
    EXPECT_TRUE(view.closeEnabled);
    EXPECT_FALSE(view.waitCursor);
    ASSERT_TRUE(dialog->GetLastLogSave().has_value());
    EXPECT_TRUE(dialog->GetLastLogSave()->opened);
    EXPECT_NE(directory.Read(kLogFile).find("Close"), std::string::npos);
    EXPECT_TRUE(dialog->GetCurrentDevice()->GetLogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachStage, StageFailureTest,
    ::testing::Values(
        StageFailure{"uCOM", sim::Fault{.code = 14, .occurrence = 0, .kind = sim::FaultKind::NoAnswer},
                     L"Error: Updating uCOM.", L"Updating uCOM."},
        StageFailure{"FPGA", sim::Fault{.code = 105, .stat = 0, .occurrence = 1, .kind = sim::FaultKind::NoAnswer},
                     L"Error: Updating FPGA.", L"Updating FPGA."},
        // The second flash start is the SPIROM write's.
        StageFailure{"SPIROM", sim::Fault{.code = 105, .stat = 0, .occurrence = 2, .kind = sim::FaultKind::NoAnswer},
                     L"Error: Updating SPIROM.", L"Updating SPIROM."},
        // The read-back (IICR) never answers, so the number cannot be verified.
        StageFailure{"ReleaseNo", sim::Fault{.code = 1, .occurrence = 0, .kind = sim::FaultKind::NoAnswer},
                     L"Error: Writing Release No.", L"Writing Release No."}),
    [](const ::testing::TestParamInfo<StageFailure>& row) { return std::string(row.param.name); });

// --- no usable box ---

TEST_F(UpdatePassTest, NoBoxShowsDeviceNotDetectedAndPosts3After800Ms) {
    CreateDialog();
    RunPass();
    EXPECT_EQ(Texts(), std::vector<CString>{L"Device not detected."});
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_FAILED}));
    EXPECT_EQ(TimeOfState(UPDATE_STATE_FAILED) - TimeOfText(L"Device not detected."), 800);
    EXPECT_EQ(dialog->GetCurrentDevice(), nullptr);
    EXPECT_FALSE(dialog->GetLastLogSave().has_value()) << "no device: nothing to save";
    EXPECT_TRUE(view.updateEnabled);
    EXPECT_TRUE(view.closeEnabled);
}

TEST_F(UpdatePassTest, BoxThatCannotBeOpenedStaysCurrentAndItsLogIsSaved) {
    sim::SimBox& box = AddBox();
    bus->SetOpenFailure(box.Config().path, L"Permission denied (test)", platform::HidOpenError::PermissionDenied);
    CreateDialog();
    RunPass();
    EXPECT_EQ(Texts(), std::vector<CString>{L"Device not detected."});
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_FAILED}));
    ASSERT_NE(dialog->GetCurrentDevice(), nullptr);
    EXPECT_EQ(dialog->GetCurrentDevice()->GetSerialNumber(), L"SIM0001");
    EXPECT_FALSE(dialog->GetCurrentDevice()->IsOpen());
    // The log names the reason in its own fixed words, not the platform's.
    const std::string log = directory.Read(kLogFile);
    EXPECT_NE(log.find("Failed to open sim:1209:0001:SIM0001\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Reason: permission denied\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Permission denied (test)"), std::string::npos) << log;
    EXPECT_TRUE(box.ReceivedReports().empty());
}

TEST_F(UpdatePassTest, NoBoxAfterAFailedPassKeepsTheDeviceAndSavesItsNowEmptyLog) {
    sim::SimBox& box = AddBox();
    // The box leaves the bus for good during the uCOM stage.
    box.AddFault(sim::Fault{.code = 14, .occurrence = 1, .kind = sim::FaultKind::Unplug});
    CreateDialog();
    RunPass();
    ASSERT_EQ(Texts().back(), L"Error: Updating uCOM.");
    const std::shared_ptr<CDevice> failed = dialog->GetCurrentDevice();
    const std::string afterFirst = directory.Read(kLogFile);
    ASSERT_FALSE(afterFirst.empty());

    RunPass();
    EXPECT_EQ(Texts().back(), L"Device not detected.");
    EXPECT_EQ(dialog->GetCurrentDevice(), failed) << "a pass that finds no box leaves the current device";
    ASSERT_TRUE(dialog->GetLastLogSave().has_value());
    EXPECT_TRUE(dialog->GetLastLogSave()->opened) << "the file is opened again";
    EXPECT_EQ(directory.Read(kLogFile), afterFirst) << "and nothing is written: the log was emptied";
}

TEST_F(UpdatePassTest, TwoBoxesOnlyTheFirstIsTouched) {
    sim::SimBox& first = AddBox(L"SIM0001");
    sim::SimBox& second = AddBox(L"SIM0002");
    CreateDialog();
    RunPass();
    EXPECT_EQ(Texts().back(), L"Update succeeded.");
    EXPECT_EQ(dialog->GetCurrentDevice()->GetSerialNumber(), L"SIM0001");
    EXPECT_FALSE(first.ReceivedReports().empty());
    EXPECT_TRUE(second.ReceivedReports().empty());
    EXPECT_EQ(second.RunningVersion(), 5009u);
}

// --- a missing image resource ---

struct MissingImage {
    const char* name;
    const wchar_t* resource;
    WPARAM stageIndex;  // 0: the first flash stage's progress start, 1: the second
};

std::ostream& operator<<(std::ostream& out, const MissingImage& row) { return out << row.name; }

class MissingImageTest : public PassFixture, public ::testing::WithParamInterface<MissingImage> {};

TEST_P(MissingImageTest, TheStageGetsAnEmptyImageNeverThePreviousStagesBytes) {
    images.reset();  // its destructor restores the built-in table
    images = std::make_unique<TestImages>(std::set<std::wstring>{GetParam().resource});
    sim::SimBox& box = AddBox();
    CreateDialog();
    RunPass();

    // The totals of the stages' progress starts: uCOM, FPGA, SPIROM.
    std::vector<LPARAM> totals;
    for (const TestDialogView::Posted& posted : view.Posts()) {
        if (posted.message == WM_UPDATE_PROGRESS && posted.wParam == 0) totals.push_back(posted.lParam);
    }
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[1 + GetParam().stageIndex], 0) << "the stage was handed an empty image";
    if (GetParam().stageIndex == 0) {
        // Flash from 0 would hold the uCOM images' bytes had they been handed on.
        EXPECT_TRUE(AllErased(box.Flash(0, static_cast<uint32_t>(images->main.size()))));
        EXPECT_EQ(box.Flash(0x200000, static_cast<uint32_t>(images->spirom.size())), images->spirom);
    } else {
        EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images->fpga.size())), images->fpga);
        EXPECT_TRUE(AllErased(box.Flash(0x200000, static_cast<uint32_t>(images->fpga.size()))));
    }
}

INSTANTIATE_TEST_SUITE_P(FlashImages, MissingImageTest,
                         ::testing::Values(MissingImage{"Fpga", IDR_R4B_FPGA, 0},
                                           MissingImage{"SpiRom", IDR_R4B_SPIROM, 1}),
                         [](const ::testing::TestParamInfo<MissingImage>& row) { return std::string(row.param.name); });
