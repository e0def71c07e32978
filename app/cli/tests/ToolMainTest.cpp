// The program's entry logic in-process: exit statuses and what the terminal
// front end prints, on the virtual clock with the simulated bus.
#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/ToolMain.h"
#include "app/cli/tests/TextChecks.h"
#include "app/pass/StatusTexts.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "platform/Hid.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// Exit status and everything printed by one in-process run.
struct ToolRun {
    int status;
    std::string out, err;
};

// Builds argv as main receives it: the program's name first, pointers into the strings' own
// storage, and a closing null pointer; `arguments` is taken by value so those strings outlive the
// call to ToolMain.
ToolRun RunTool(std::vector<std::string> arguments, const DialogRunner& dialog = {}) {
    arguments.insert(arguments.begin(), "zemk-r4b-update");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    // argc counts the program's name but not the closing null pointer, e.g. {"--cli"} gives argc
    // 2.
    const int status = ToolMain(static_cast<int>(arguments.size()), argv.data(), ToolStreams{out, err, false}, dialog);
    return ToolRun{status, out.str(), err.str()};
}

class ToolMainTest : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
};

}  // namespace

// --simulate brings the built-in simulated box; this test sets up no bus of its own.
TEST_F(ToolMainTest, CliWithTheBuiltInSimulatedBoxSucceeds) {
    const ToolRun run = RunTool({"--cli", "--simulate"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "Device detected.\nUpdating uCOM.\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "update ver.1.0.1\nUpdate succeeded.\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "FPGA: done, ")) << run.out;
    // Each stage that succeeded ends whole, uCOM too (its last report comes before its last bytes).
    for (const char* stage : {"uCOM", "FPGA", "SPIROM"}) {
        const size_t done = run.out.find(std::string(stage) + ": done, ");
        ASSERT_NE(done, std::string::npos) << stage << "\n" << run.out;
        EXPECT_TRUE(run.out.substr(done, run.out.find('\n', done) - done).ends_with(" bytes (100%)"))
            << run.out.substr(done, 60);
    }
    // A successful pass leaves no log file in the working directory.
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SIM0001.log"));
    // The real pauses, on the virtual clock: well over half a minute.
    EXPECT_GT(clock->ElapsedMs(), 30000u);
}

// An empty simulated bus is in scope and --simulate is not given, so no box is listed: status 3.
TEST_F(ToolMainTest, CliWithoutSimulateAndNoBoxIsDeviceNotDetected) {
    sim::ScopedSimBus emptyBus;
    const ToolRun run = RunTool({"--cli"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.out, "Device not detected.\n")) << run.out;
    EXPECT_TRUE(Contains(run.err, "No ZEMK R4 B box was found")) << run.err;
}

TEST_F(ToolMainTest, CliBoxThatCannotBeOpenedSaysWhyAndWhereTheLogIs) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(sim::BoxConfig{});
    // Refused access: the reason is told in the tool's words, then the system's text indented on
    // the next line, and the log is created and its full path named.
    bus->SetOpenFailure(box.Config().path, L"Permission denied", platform::HidOpenError::PermissionDenied);
    const ToolRun run = RunTool({"--cli"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.err, "could not be opened: permission denied.\n  Permission denied\n")) << run.err;
    // The platform's advice (on Linux the udev rule's place, its exact words
    // tested with the platform).
    EXPECT_TRUE(Contains(run.err, platform::HidAccessRemedy())) << run.err;
    EXPECT_TRUE(Contains(run.err, "appended to " + (directory.Path() / "ZEMKRUpdate-SIM0001.log").string())) << run.err;
    EXPECT_TRUE(directory.Exists("ZEMKRUpdate-SIM0001.log"));
}

// The access advice is for refused access only; any other reason is told in
// its own words and nothing more.
TEST_F(ToolMainTest, CliBoxRefusedForAnotherReasonGetsNoAccessAdvice) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(sim::BoxConfig{});
    // No error kind is given here, so the failure is not a refused access and is told as "the
    // system refused it".
    bus->SetOpenFailure(box.Config().path, L"Input/output error");
    const ToolRun run = RunTool({"--cli"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.err, "could not be opened: the system refused it.\n  Input/output error\n")) << run.err;
    EXPECT_FALSE(Contains(run.err, platform::HidAccessRemedy())) << run.err;
}

TEST_F(ToolMainTest, CliStageFailureExits1AndNamesTheLogFile) {
    TestImages images;  // small images: a quick pass
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(sim::BoxConfig{});
    // This fault stops the pass in the FPGA stage: SPIROM is never started, the status is 1, and
    // the log's path is still named.
    box.AddFault(sim::Fault{.code = 105, .stat = 0, .occurrence = 1, .kind = sim::FaultKind::NoAnswer});
    const ToolRun run = RunTool({"--cli"});
    EXPECT_EQ(run.status, 1);
    const size_t stage = run.out.find("Updating FPGA.\n");
    ASSERT_NE(stage, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nError: Updating FPGA.\n", stage), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Updating SPIROM."), std::string::npos) << run.out;
    EXPECT_TRUE(Contains(run.err, "appended to " + (directory.Path() / "ZEMKRUpdate-SIM0001.log").string())) << run.err;
}

TEST_F(ToolMainTest, CliReportsALogFileThatCouldNotBeWritten) {
    TestImages images;
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(sim::BoxConfig{});
    box.AddFault(sim::Fault{.code = 1, .occurrence = 0, .kind = sim::FaultKind::NoAnswer});  // IICR
    // A directory at the log's path makes writing the log fail; the run still ends with the
    // stage's status 1 and says the log could not be written.
    std::filesystem::create_directory(directory.Path() / "ZEMKRUpdate-SIM0001.log");         // not a file
    const ToolRun run = RunTool({"--cli"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "could not be written")) << run.err;
}

// An empty mention is found in any text (find of "" returns 0), so "" leaves that stream
// unchecked.
struct UsageRow {
    std::vector<std::string> arguments;
    int status;
    std::string outMentions, errMentions;
};

class ToolUsageTest : public ToolMainTest, public ::testing::WithParamInterface<UsageRow> {};

// The dialog runner only records that it was called; help, version and usage errors must all
// answer without starting it.
TEST_P(ToolUsageTest, Answers) {
    bool dialogRan = false;
    const ToolRun run = RunTool(GetParam().arguments, [&](int, char**, const UpdatePassOptions&) {
        dialogRan = true;
        return 0;
    });
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_TRUE(Contains(run.out, GetParam().outMentions)) << run.out;
    EXPECT_TRUE(Contains(run.err, GetParam().errMentions)) << run.err;
    EXPECT_FALSE(dialogRan);
}

INSTANTIATE_TEST_SUITE_P(Rows, ToolUsageTest,
                         ::testing::Values(UsageRow{{"--help"}, 0, "Usage: zemk-r4b-update", ""},
                                           UsageRow{{"--version"}, 0, "zemk-r4b-update 1.0.1\n", ""},
                                           UsageRow{{"--bogus"}, 2, "", "unknown option '--bogus'"},
                                           UsageRow{{"--cli", "extra"}, 2, "", "Try 'zemk-r4b-update --help'"}),
                         [](const ::testing::TestParamInfo<UsageRow>& row) {
                             std::string text;
                             for (const std::string& argument : row.param.arguments) text += argument + " ";
                             // Named without the index, so the rows rely on RowNameOf giving
                             // different texts different names.
                             return RowNameOf(text);
                         });

// A program that names itself otherwise (the Windows console program) says
// its own name in usage errors and --version, never the other program's.
TEST_F(ToolMainTest, AProgramNamedOtherwiseAnswersInItsOwnName) {
    // onOut chooses the stream that must carry the mention: standard output for --version,
    // standard error for usage and trace errors.
    struct Row {
        std::vector<std::string> arguments;
        bool onOut;
        std::string mentions;
    };
    const std::vector<Row> rows{
        {{"--version"}, true, "zemk-r4b-update-cli 1.0.1\n"},
        {{"--bogus"}, false, "zemk-r4b-update-cli: unknown option '--bogus'\nTry 'zemk-r4b-update-cli --help'"},
        {{"--cli", "extra"}, false, "Try 'zemk-r4b-update-cli --help' for more information.\n"},
        {{"--cli", "--trace", "no-such-folder/t.txt"}, false, "zemk-r4b-update-cli: "},
    };
    // Taken by value, so putting the program's name in front leaves the table itself unchanged.
    for (Row row : rows) {
        row.arguments.insert(row.arguments.begin(), "zemk-r4b-update-cli");
        std::vector<char*> argv;
        for (std::string& argument : row.arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::ostringstream out, err;
        ToolHooks hooks;
        hooks.program = "zemk-r4b-update-cli";
        // The name comes both from argv[0] and from hooks.program; no dialog runner is given,
        // since no row reaches it.
        ToolMain(static_cast<int>(row.arguments.size()), argv.data(), ToolStreams{out, err, false}, {}, hooks);
        const std::string said = row.onOut ? out.str() : err.str();
        EXPECT_TRUE(Contains(said, row.mentions)) << said;
        // Each form of the other name is followed by a space, a colon or begins with a quote, so
        // "zemk-r4b-update-cli" itself never matches them.
        for (const char* other : {"zemk-r4b-update ", "zemk-r4b-update:", "'zemk-r4b-update "})
            EXPECT_FALSE(Contains(out.str() + err.str(), other)) << out.str() << err.str();
    }
}

TEST_F(ToolMainTest, NoOptionRunsTheDialogAndWithoutOneAsksForCli) {
    bool dialogRan = false;
    // With a dialog runner and no option, the dialog runs and its return, 0, becomes the status.
    EXPECT_EQ(RunTool({},
                      [&](int, char**, const UpdatePassOptions&) {
                          dialogRan = true;
                          return 0;
                      })
                  .status,
              0);
    EXPECT_TRUE(dialogRan);
    // Without a runner the same empty command line is a usage error, status 2, pointing to --cli.
    const ToolRun run = RunTool({});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "--cli")) << run.err;
}

// --recover reaches the dialog's passes as their own option, as it reaches
// the terminal's pass; without it they refuse a box in its loader.
TEST_F(ToolMainTest, RecoverIsHandedToTheDialogsPasses) {
    for (const bool recover : {false, true}) {
        std::vector<std::string> arguments;
        if (recover) arguments.push_back("--recover");
        // Starts as the opposite of the expected value, so the check fails unless the dialog
        // really ran and set it.
        bool handed = !recover;
        EXPECT_EQ(RunTool(arguments,
                          [&](int, char**, const UpdatePassOptions& options) {
                              handed = options.recoverLoader;
                              return 0;
                          })
                      .status,
                  0);
        EXPECT_EQ(handed, recover);
    }
}

TEST_F(ToolMainTest, SimulateSelectsTheSimulatedBusOnlyForItsRun) {
    // The backend current before the run, compared against the one the dialog sees and the one
    // left afterwards.
    platform::HidBackend* before = &platform::CurrentHidBackend();
    platform::HidBackend* during = nullptr;
    std::vector<platform::HidDeviceInfo> listed;
    RunTool({"--simulate"}, [&](int, char**, const UpdatePassOptions&) {
        during = &platform::CurrentHidBackend();
        // Inside the run the simulated backend lists exactly one box of the target ids, SIM0001.
        listed = during->Enumerate(kMakerVendorId, kTargetProductId);
        return 0;
    });
    EXPECT_NE(during, before);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].serialNumber, L"SIM0001");
    // After ToolMain returns, the earlier backend is current again.
    EXPECT_EQ(&platform::CurrentHidBackend(), before);
    platform::HidBackend* withoutOption = nullptr;
    // Without --simulate the dialog sees the same backend as before the run.
    RunTool({}, [&](int, char**, const UpdatePassOptions&) {
        withoutOption = &platform::CurrentHidBackend();
        return 0;
    });
    EXPECT_EQ(withoutOption, before);
}
