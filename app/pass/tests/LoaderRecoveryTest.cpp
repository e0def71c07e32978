// Loader recovery (UpdatePassOptions::recoverLoader): a box found running its
// loader is given its main program through it and the pass goes on with the
// other stages; without the option it is refused as always. The pass on the
// simulated bus and the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/pass/UpdatePass.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// Collects each status text as UTF-8 so a test can compare the whole sequence with a plain vector
// of strings.
class StatusTexts final : public IUpdatePassObserver {
public:
    void OnStatusText(const CString& text) override { texts.push_back(platform::ToUtf8(text)); }
    std::vector<std::string> texts;
};

class LoaderRecoveryPass : public ::testing::Test {
protected:
    // The serial goes into both the path and the serial number, so two boxes added with different
    // serials are told apart by CDeviceList and by their log names.
    sim::SimBox& AddLoaderBox(const std::wstring& serial = L"SIM0001") {
        sim::BoxConfig config;
        config.mode = sim::Mode::Loader;
        config.path = L"sim:1209:0001:" + serial;
        config.serialNumber = serial;
        return bus->AddBox(config);
    }
    // Goes the dialog's way: RunPassOnFirstBox enumerates, takes the first box and leaves it in
    // current, which LogMessages reads afterwards.
    PassOutcome RunPass(bool recover) {
        UpdatePassOptions options;
        options.recoverLoader = recover;
        return RunPassOnFirstBox(boxes, current, observer, options);
    }
    // The device log's messages without their time stamps.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        for (const CString& line : current->GetLogLines()) {
            const std::string text = platform::ToUtf8(line);
            // Drops everything up to and including the first "] "; a line without it is kept
            // whole.
            const size_t end = text.find("] ");
            messages.push_back(end == std::string::npos ? text : text.substr(end + 2));
        }
        return messages;
    }
    // Needs an exact match of a whole message, unlike the substring search of the failure-reason
    // test.
    bool Logged(const std::string& message) const {
        const std::vector<std::string> messages = LogMessages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    TestImages images;
    StatusTexts observer;
    CDeviceList boxes{kTargetProductId, L"ZEMKRUpdate"};
    std::shared_ptr<CDevice> current;
};

// With recoverLoader the pass gets past the loader and goes on through every later stage to the
// release number.
TEST_F(LoaderRecoveryPass, BoxInItsLoaderEndsHoldingExactlyTheImages) {
    sim::SimBox& box = AddLoaderBox();

    EXPECT_EQ(RunPass(true), PassOutcome::Succeeded());

    EXPECT_EQ(observer.texts,
              (std::vector<std::string>{"Device detected.", "Updating uCOM.", "Updating FPGA.", "Updating SPIROM.",
                                        "Writing Release No.", "update ver.1.0.1", "Update succeeded."}));
    EXPECT_EQ(box.GetMode(), sim::Mode::MainProgram);
    EXPECT_EQ(box.RunningVersion(), 5010u);
    EXPECT_EQ(box.McuMainProgram(), images.main);
    // LoaderAtStart::Recover sends the main program through the loader the box already runs, so no
    // new loader reaches it.
    EXPECT_TRUE(box.McuLoader().empty()) << "the loader is not sent";
    EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images.fpga.size())), images.fpga);
    EXPECT_EQ(box.Flash(0x200000, static_cast<uint32_t>(images.spirom.size())), images.spirom);
    // As the failure-reason test writes them, registers 16 to 19 are target, patch, minor and
    // major: 17, 1, 0, 1 reads as release 1.0.1 of target 17, matching the "update ver.1.0.1"
    // text.
    EXPECT_EQ(box.I2cRegister(16), 17);
    EXPECT_EQ(box.I2cRegister(17), 1);
    EXPECT_EQ(box.I2cRegister(18), 0);
    EXPECT_EQ(box.I2cRegister(19), 1);
    EXPECT_TRUE(Logged("loader found: main program sent through it."));
    EXPECT_FALSE(Logged("update failed because loader found."));
    // A pass that succeeded leaves no "<name>-<serial>.log" file in the working directory.
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SIM0001.log"));
}

// The CRC fault makes UpdateMcu fail; ChangeBox returns at once, so the box is still in its
// loader.
TEST_F(LoaderRecoveryPass, LoaderThatFailsTheCrcFailsTheMcuStage) {
    sim::SimBox& box = AddLoaderBox();
    sim::Fault crc;
    crc.code = 14;
    crc.stat = 2;
    crc.kind = sim::FaultKind::CrcError;
    box.AddFault(crc);

    EXPECT_EQ(RunPass(true), PassOutcome::StageFailed(PassStage::Mcu));
    EXPECT_EQ(observer.texts.back(), "Error: Updating uCOM.");
    EXPECT_TRUE(Logged("CRC error!"));
    EXPECT_TRUE(Logged("uCOM update failed."));
    EXPECT_EQ(box.GetMode(), sim::Mode::Loader);
    EXPECT_TRUE(box.McuMainProgram().empty());
    // Flash that still reads 0xFF shows the FPGA stage never wrote.
    EXPECT_EQ(box.Flash(0, 16), std::vector<uint8_t>(16, 0xFF)) << "no later stage ran";
}

// Default options mean LoaderAtStart::Refuse: the MCU stage fails before sending the main program.
TEST_F(LoaderRecoveryPass, WithoutTheOptionTheLoaderIsRefused) {
    sim::SimBox& box = AddLoaderBox();

    EXPECT_EQ(RunPass(false), PassOutcome::StageFailed(PassStage::Mcu));
    EXPECT_EQ(observer.texts.back(), "Error: Updating uCOM.");
    EXPECT_TRUE(Logged("update failed because loader found."));
    EXPECT_FALSE(Logged("loader found: main program sent through it."));
    EXPECT_TRUE(box.McuMainProgram().empty());
}

// The option belongs to the pass it was given to: a pass without it, run
// right after one with it in the same process, refuses the loader.
TEST_F(LoaderRecoveryPass, TheOptionIsThePassesOwnNotTheProcesss) {
    sim::SimBox& boxA = AddLoaderBox(L"SIM0001");
    sim::SimBox& boxB = AddLoaderBox(L"SIM0002");
    boxes.Enumerate();
    ASSERT_EQ(boxes.GetCount(), 2u);
    const std::shared_ptr<CDevice> recovered = boxes.GetAt(0);
    const std::shared_ptr<CDevice> refused = boxes.GetAt(1);
    // Enumeration order is not assumed; the serial says which simulated box the first entry is.
    sim::SimBox& recoveredBox = recovered->GetSerialNumber() == L"SIM0001" ? boxA : boxB;
    sim::SimBox& refusedBox = &recoveredBox == &boxA ? boxB : boxA;

    UpdatePassOptions recover;
    recover.recoverLoader = true;
    EXPECT_EQ(UpdatePass(*recovered, observer, recover).Run(), PassOutcome::Succeeded());
    // No options given: recoverLoader is false here even though the pass before had it true.
    EXPECT_EQ(UpdatePass(*refused, observer).Run(), PassOutcome::StageFailed(PassStage::Mcu));

    EXPECT_EQ(recoveredBox.GetMode(), sim::Mode::MainProgram);
    EXPECT_EQ(refusedBox.GetMode(), sim::Mode::Loader);
    EXPECT_TRUE(refusedBox.McuMainProgram().empty());
}

}  // namespace
