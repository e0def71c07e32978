// A box found running its loader (an update cut off after the loader was
// started), recovered by sending the main program through that loader: what
// the box ends up with, the device log line by line, the progress, and the
// cases that are still refused.
#include <gtest/gtest.h>

#include "TransferTestSupport.h"

namespace transfer_test {
namespace {

constexpr uint8_t kLoad = 14;
constexpr uint8_t kVer = 16;
constexpr uint32_t kLoaderAddress = 0x10001000;
constexpr uint32_t kImageBytes = 400;  // 25 records, the last at offset 384

class McuRecovery : public BoxTest {
protected:
    sim::BoxConfig Config() const override {
        sim::BoxConfig config;
        config.mode = sim::Mode::Loader;
        config.loaderVersion = 1000;
        return config;
    }
    bool Recover() { return device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress, Recovering); }

    static constexpr CDevice::LoaderAtStart Recovering = CDevice::LoaderAtStart::Recover;
    std::vector<uint8_t> image = MakeMcuImage(kImageBytes, 5010, 0, 0x22);
    std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
};

TEST_F(McuRecovery, BoxRunsTheMainProgramSentThroughItsLoaderAndHoldsExactlyIt) {
    ASSERT_TRUE(Recover()) << ::testing::PrintToString(Messages());

    EXPECT_EQ(box->GetMode(), sim::Mode::MainProgram);
    EXPECT_EQ(box->RunningVersion(), 5010u);
    EXPECT_EQ(box->McuMainProgram(), image);
    EXPECT_TRUE(box->McuLoader().empty()) << "the loader in the box is not sent again";
    EXPECT_TRUE(device->IsOpen());
    // One transfer, to base address 0, and nothing refused.
    EXPECT_EQ(ReportsOf(Received(), kLoad, 0).size(), 1u);
    EXPECT_EQ(ReportsOf(Received(), kLoad, 1).size(), 25u);
    for (const Report& record : ReportsOf(Received(), kLoad, 1)) EXPECT_LT(U32At(record, 4), kImageBytes);
    for (const std::string& line : box->Protocol()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

// The stage without its loader half: the recovery line where the refusal
// would be, then the main program's transfer as the whole stage logs it.
TEST_F(McuRecovery, LogReadsAsTheStageWithoutItsLoaderHalf) {
    ASSERT_TRUE(Recover());
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                              L"uCOM update start.",
                              L"loader found: main program sent through it.",
                              L"image update start.",
                              L"Target Ver. 0.1.0",  // the loader in the box (version 1000) receives it
                              // The first record at or past each tenth of 400 bytes.
                              L"send 48bytes",
                              L"send 80bytes",
                              L"send 128bytes",
                              L"send 160bytes",
                              L"send 208bytes",
                              L"send 240bytes",
                              L"send 288bytes",
                              L"send 320bytes",
                              L"send 368bytes",
                              L"load end : loader\n",
                              L"image update finished.",
                              L"Wait for re-opening main program",
                              L"Succeeded to open main program.",
                              L"uCOM update finished.",
                          }));
}

// Stage 1 announces the main image alone and counts from 0.
TEST_F(McuRecovery, ProgressAnnouncesTheMainImageAndCountsFromZero) {
    ASSERT_TRUE(Recover());
    ASSERT_GE(progress.events.size(), 3u);
    EXPECT_EQ(progress.events.front(), (Progress{1, 0, static_cast<int32_t>(kImageBytes)}));
    std::vector<int32_t> running;
    for (const Progress& event : progress.events) {
        if (event.state == 1) running.push_back(event.value);
    }
    ASSERT_EQ(running.size(), 24u);  // the last record is not reported
    for (size_t n = 0; n < running.size(); ++n) EXPECT_EQ(running[n], static_cast<int32_t>(16 * (n + 1)));
    EXPECT_EQ(progress.events.back(), (Progress{1, 2, 0}));
}

// The loader finds the main program's CRC wrong: the stage fails with the
// transfer's texts, and the box stays in its loader with no main program.
TEST_F(McuRecovery, LoaderThatFailsTheCrcFailsTheStage) {
    sim::Fault crc;
    crc.code = kLoad;
    crc.stat = 2;
    crc.kind = sim::FaultKind::CrcError;
    box->AddFault(crc);

    EXPECT_FALSE(Recover());

    EXPECT_TRUE(LoggedInOrder({L"uCOM update start.", L"loader found: main program sent through it.",
                               L"image update start.", L"CRC error!", L"uCOM update failed."}))
        << ::testing::PrintToString(Messages());
    EXPECT_EQ(Messages().back(), L"uCOM update failed.");
    EXPECT_FALSE(Logged(L"image update finished."));
    EXPECT_TRUE(ReportsOf(Received(), kLoad, 4).empty()) << "no run step after a refused image";
    EXPECT_EQ(progress.events.front(), (Progress{1, 0, static_cast<int32_t>(kImageBytes)}));
    EXPECT_EQ(progress.events.back(), (Progress{1, 2, 1}));
    EXPECT_EQ(box->GetMode(), sim::Mode::Loader);
    EXPECT_TRUE(box->McuMainProgram().empty());
}

// Without the recovery a box in its loader is refused as before.
TEST_F(McuRecovery, WithoutRecoveryTheLoaderIsRefused) {
    EXPECT_FALSE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"uCOM update start.", L"update failed because loader found."}));
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(ReportsOf(Received(), kLoad).empty());
}

// A VER without answer is no loader: refused, even with the recovery.
TEST_F(McuRecovery, UnansweredVerIsRefusedEvenWhenRecovering) {
    sim::Fault fault;
    fault.code = kVer;
    fault.kind = sim::FaultKind::NoAnswer;
    box->AddFault(fault);

    EXPECT_FALSE(Recover());
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"uCOM update start.", L"Error: VER(command timeout)",
                                                     L"update failed because loader found."}));
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(ReportsOf(Received(), kLoad).empty());
}

// A version that reads negative is refused as it always was: no loader the
// tool knows.
TEST_F(McuRecovery, VersionThatReadsNegativeIsRefusedEvenWhenRecovering) {
    sim::Fault fault;
    fault.code = kVer;
    fault.kind = sim::FaultKind::WrongPayload;
    fault.payloadOffset = 6;  // the version's top byte
    fault.payloadValue = 0x80;
    box->AddFault(fault);

    EXPECT_FALSE(Recover());
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"uCOM update start.", L"update failed because loader found."}));
    EXPECT_TRUE(ReportsOf(Received(), kLoad).empty());
}

// A main image that cannot be sent is refused with the stage's own texts,
// before anything is sent.
TEST_F(McuRecovery, UnsendableMainImageIsRefusedBeforeSending) {
    image.resize(296);
    EXPECT_FALSE(Recover());
    EXPECT_EQ(Messages(),
              (std::vector<std::wstring>{L"uCOM update start.", L"loader found: main program sent through it.",
                                         L"invalid image"}));
    image.clear();
    MarkLog();
    EXPECT_FALSE(Recover());
    EXPECT_EQ(Messages(),
              (std::vector<std::wstring>{L"uCOM update start.", L"loader found: main program sent through it.",
                                         L"Failed to load image"}));
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(ReportsOf(Received(), kLoad).empty());
}

class McuRecoveryOnMainProgram : public BoxTest {};

// A box that runs its main program is updated as always: loader, then main program.
TEST_F(McuRecoveryOnMainProgram, BoxRunningItsMainProgramGetsBothTransfers) {
    const std::vector<uint8_t> image = MakeMcuImage(kImageBytes, 5010, 0, 0x22);
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress, CDevice::LoaderAtStart::Recover));
    EXPECT_FALSE(Logged(L"loader found: main program sent through it."));
    EXPECT_TRUE(LoggedInOrder(
        {L"uCOM update start.", L"loader update start.", L"image update start.", L"uCOM update finished."}));
    EXPECT_EQ(box->McuLoader(), loader);
    EXPECT_EQ(box->McuMainProgram(), image);
    EXPECT_EQ(progress.events.front(), (Progress{1, 0, static_cast<int32_t>(kImageBytes + 2808)}));
}

}  // namespace
}  // namespace transfer_test
