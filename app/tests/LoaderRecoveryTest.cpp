// --recover: a box found running its loader is given its main program through
// it and the pass goes on with the other stages; without the option it is
// refused as always. The pass on the simulated bus and the virtual clock, and
// the command line that switches it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/LoaderRecovery.h"
#include "app/UpdatePass.h"
#include "app/cli/CommandLine.h"
#include "app/tests/CliRun.h"
#include "app/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// Keeps every status text the pass reports, as UTF-8 and in arrival order, so a test can compare
// the whole sequence at once.
class StatusTexts final : public IUpdatePassObserver {
public:
    void OnStatusText(const CString& text) override { texts.push_back(platform::ToUtf8(text)); }
    std::vector<std::string> texts;
};

class LoaderRecoveryPass : public ::testing::Test {
protected:
    // Adds one simulated box that starts in its loader. Its serial number SIM0001 is the one the
    // failure log name ZEMKRUpdate-SIM0001.log, checked below, would carry.
    sim::SimBox& AddLoaderBox() {
        sim::BoxConfig config;
        config.mode = sim::Mode::Loader;
        config.path = L"sim:1209:0001:SIM0001";
        config.serialNumber = L"SIM0001";
        return bus->AddBox(config);
    }
    // LogMessages and Logged dereference `current`, which starts empty, so they belong after
    // RunPass has been called.
    PassOutcome RunPass() { return RunPassOnFirstBox(boxes, current, observer); }
    // The device log's messages without their time stamps.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        for (const CString& line : current->GetLogLines()) {
            const std::string text = platform::ToUtf8(line);
            // The time stamp ends at the first "] ", so "[12.5] CRC error!" gives "CRC error!". A
            // line without "] " is kept whole.
            const size_t end = text.find("] ");
            messages.push_back(end == std::string::npos ? text : text.substr(end + 2));
        }
        return messages;
    }
    // Matches a whole message exactly, not a substring of one.
    bool Logged(const std::string& message) const {
        const std::vector<std::string> messages = LogMessages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    // Members are built in declaration order and destroyed in reverse. The virtual clock and
    // simulated bus therefore exist before the device list is built, and are still there when it
    // and `current` go away.
    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    TestImages images;
    StatusTexts observer;
    CDeviceList boxes{kTargetProductId, L"ZEMKRUpdate"};
    std::shared_ptr<CDevice> current;
};

// With recovery on, a box found in its loader goes through every stage and ends in its main
// program. The MCU receives only the main image and never the loader. The FPGA image sits at flash
// offset 0 and the SPIROM image at 0x200000. No failure log file is written after a success.
TEST_F(LoaderRecoveryPass, BoxInItsLoaderEndsHoldingExactlyTheImages) {
    // Turns the process-wide switch on for this test only; IsScopedAndRestored shows it is given
    // back at scope exit.
    const ScopedLoaderRecovery recovery(true);
    sim::SimBox& box = AddLoaderBox();

    EXPECT_EQ(RunPass(), PassOutcome::Succeeded());

    EXPECT_EQ(observer.texts,
              (std::vector<std::string>{"Device detected.", "Updating uCOM.", "Updating FPGA.", "Updating SPIROM.",
                                        "Writing Release No.", "update ver.1.0.1", "Update succeeded."}));
    EXPECT_EQ(box.GetMode(), sim::Mode::MainProgram);
    EXPECT_EQ(box.RunningVersion(), 5010u);
    EXPECT_EQ(box.McuMainProgram(), images.main);
    EXPECT_TRUE(box.McuLoader().empty()) << "the loader is not sent";
    EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images.fpga.size())), images.fpga);
    EXPECT_EQ(box.Flash(0x200000, static_cast<uint32_t>(images.spirom.size())), images.spirom);
    EXPECT_EQ(box.I2cRegister(16), 17);
    EXPECT_EQ(box.I2cRegister(17), 1);
    EXPECT_EQ(box.I2cRegister(18), 0);
    EXPECT_EQ(box.I2cRegister(19), 1);
    EXPECT_TRUE(Logged("loader found: main program sent through it."));
    EXPECT_FALSE(Logged("update failed because loader found."));
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SIM0001.log"));
}

// A CRC fault while the main program goes through the loader fails the MCU stage. The box stays in
// its loader, and the first 16 flash bytes are still erased (0xFF), which shows the FPGA stage
// never ran.
TEST_F(LoaderRecoveryPass, LoaderThatFailsTheCrcFailsTheMcuStage) {
    const ScopedLoaderRecovery recovery(true);
    sim::SimBox& box = AddLoaderBox();
    sim::Fault crc;
    crc.code = 14;
    crc.stat = 2;
    crc.kind = sim::FaultKind::CrcError;
    box.AddFault(crc);

    EXPECT_EQ(RunPass(), PassOutcome::StageFailed(PassStage::Mcu));
    EXPECT_EQ(observer.texts.back(), "Error: Updating uCOM.");
    EXPECT_TRUE(Logged("CRC error!"));
    EXPECT_TRUE(Logged("uCOM update failed."));
    EXPECT_EQ(box.GetMode(), sim::Mode::Loader);
    EXPECT_TRUE(box.McuMainProgram().empty());
    EXPECT_EQ(box.Flash(0, 16), std::vector<uint8_t>(16, 0xFF)) << "no later stage ran";
}

// No ScopedLoaderRecovery here. The ASSERT stops the test if another test left the switch on,
// since the refusal path could not be reached then.
TEST_F(LoaderRecoveryPass, WithoutTheOptionTheLoaderIsRefused) {
    sim::SimBox& box = AddLoaderBox();
    ASSERT_FALSE(LoaderRecoveryEnabled());

    EXPECT_EQ(RunPass(), PassOutcome::StageFailed(PassStage::Mcu));
    EXPECT_EQ(observer.texts.back(), "Error: Updating uCOM.");
    EXPECT_TRUE(Logged("update failed because loader found."));
    EXPECT_FALSE(Logged("loader found: main program sent through it."));
    EXPECT_TRUE(box.McuMainProgram().empty());
}

// Nested scopes each restore the value that was in force when they began, not simply false.
TEST(LoaderRecoverySetting, IsScopedAndRestored) {
    EXPECT_FALSE(LoaderRecoveryEnabled());
    {
        const ScopedLoaderRecovery on(true);
        EXPECT_TRUE(LoaderRecoveryEnabled());
        {
            const ScopedLoaderRecovery off(false);
            EXPECT_FALSE(LoaderRecoveryEnabled());
        }
        EXPECT_TRUE(LoaderRecoveryEnabled());
    }
    EXPECT_FALSE(LoaderRecoveryEnabled());
}

// Unlike CommandLineRow, the error here must equal the expected text exactly, and an empty string
// means no error.
struct RecoverOptionRow {
    std::vector<std::string> arguments;
    bool recover;
    std::string error;  // empty: none expected
};

class RecoverOption : public ::testing::TestWithParam<RecoverOptionRow> {};

TEST_P(RecoverOption, Parses) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(parsed.error, GetParam().error);
    if (GetParam().error.empty()) {
        EXPECT_EQ(parsed.options.recover, GetParam().recover);
    }
}

// --recover works alone (the dialog) and with --serial and --cli in any order. It is rejected with
// --list and with --identify. It takes no value, so "--recover=1" is unknown. Test names are built
// from the row index and the arguments.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecoverOption,
    ::testing::Values(RecoverOptionRow{{"--cli"}, false, ""}, RecoverOptionRow{{"--cli", "--recover"}, true, ""},
                      RecoverOptionRow{{"--recover"}, true, ""},  // the dialog
                      RecoverOptionRow{{"--recover", "--serial", "SN1", "--cli"}, true, ""},
                      RecoverOptionRow{{"--list", "--recover"}, false, "--recover cannot be combined with --list"},
                      RecoverOptionRow{
                          {"--recover", "--identify", "SN1"}, false, "--recover cannot be combined with --identify"},
                      RecoverOptionRow{{"--recover=1"}, false, "unknown option '--recover=1'"}),
    [](const ::testing::TestParamInfo<RecoverOptionRow>& row) {
        // Every argument gets a trailing space before RowNameOf shapes the name. The index prefix
        // keeps two rows with the same arguments from getting the same name.
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

// The two spaces on each side require --recover to be listed as an option of its own, not just
// mentioned inside other text.
TEST(RecoverOptionUsage, HelpNamesIt) { EXPECT_TRUE(Contains(UsageText("zemk-r4b-update"), "  --recover  ")); }

class RecoverCli : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
};

// Runs the whole program twice on a simulated loader box. It exits 1 without --recover and 0 with
// it. Afterwards the process-wide switch must be off again, so one run's --recover cannot reach a
// later run.
TEST_F(RecoverCli, SimulatedBoxInItsLoaderIsRecoveredOnlyWithTheOption) {
    const CliRun refused = RunCli({"--cli", "--simulate", "--sim-box", "loader"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.out, "Error: Updating uCOM.\n")) << refused.out;

    const CliRun recovered = RunCli({"--cli", "--simulate", "--sim-box", "loader", "--recover"});
    EXPECT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    EXPECT_TRUE(Contains(recovered.out, "update ver.1.0.1\nUpdate succeeded.\n")) << recovered.out;
    EXPECT_FALSE(LoaderRecoveryEnabled()) << "the setting ends with the run";
}

}  // namespace
