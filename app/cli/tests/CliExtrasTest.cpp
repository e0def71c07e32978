// The command line's extras in-process, on the virtual clock with the
// simulated bus: the wire trace, faults of the built-in box, the box listing,
// the choice of a box by serial number, LED identification, the version
// report, and one instance per box.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/cli/tests/CliRun.h"
#include "app/launch/SimulationSetup.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/VirtualClock.h"
#include "platform/tests/InputPipe.h"
#include "res/images/ImageOrigin.h"
#include "sim/BoxCrc32.h"
#include "sim/SimBus.h"

namespace {

using Report = std::vector<uint8_t>;

// Builds a box config whose path has the "sim:1209:0001:" form followed by the serial, which is
// exactly the path that --list prints. The product string defaults to the expected one.
sim::BoxConfig Box(const std::wstring& serial, const std::wstring& product = L"ZEMK R4 B") {
    sim::BoxConfig config;
    config.path = L"sim:1209:0001:" + serial;
    config.serialNumber = serial;
    config.productString = product;
    return config;
}

class CliExtrasTest : public ::testing::Test {
protected:
    // The virtual clock and the scoped working directory are shared by every test below. Relative
    // names such as "wire.trace" and the device logs land in directory, where Exists and Read find
    // them.
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
};

// ---------------------------------------------------------------- wire trace

struct TraceLine {
    // The line's time stamp in milliseconds. out is true for an OUT line (tool to box), and report
    // holds the bytes decoded from the hex.
    uint64_t ms;
    bool out;
    Report report;
};

// One report line: "<ms> OUT|IN <hex>", lower-case hex, 256 digits; each
// line that is not of that form fails the test. The "# box" line and the
// "<ms> OPEN" and "<ms> FAILED" lines are not reports.
std::vector<TraceLine> ReadTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Header lines starting with '#' are skipped.
        if (line.rfind("#", 0) == 0) continue;
        const size_t space = line.find(' ');
        // A line is skipped as an event only when everything after its first space is exactly "
        // OPEN" or " FAILED". For example, "120 OPEN" is skipped, while "120 OPEN x" is checked as
        // a report line and fails.
        if (space != std::string::npos && (line.substr(space) == " OPEN" || line.substr(space) == " FAILED")) continue;
        std::istringstream fields(line);
        std::string ms, direction, hex, rest;
        fields >> ms >> direction >> hex >> rest;
        // The final equality rejects lines that >> would have accepted anyway, such as two spaces
        // or a tab between fields. 256 hex digits decode to a 128-byte report.
        const bool wellFormed = !ms.empty() && ms.find_first_not_of("0123456789") == std::string::npos &&
                                (direction == "OUT" || direction == "IN") && hex.size() == 256 &&
                                hex.find_first_not_of("0123456789abcdef") == std::string::npos && rest.empty() &&
                                line == ms + " " + direction + " " + hex;
        EXPECT_TRUE(wellFormed) << "not a trace line: " << line;
        // A malformed line has already failed the test above. It is dropped here so that the
        // report checks below still run on the good lines.
        if (!wellFormed) continue;
        TraceLine parsed{std::stoull(ms), direction == "OUT", {}};
        for (size_t i = 0; i < hex.size(); i += 2) {
            // Each pair of hex digits becomes one byte, so "0a10" yields bytes 10 and 16.
            parsed.report.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        lines.push_back(std::move(parsed));
    }
    return lines;
}

TEST_F(CliExtrasTest, TraceHoldsEveryReportOfAPassInOrderWithTheReportsTheToolDrops) {
    TestImages images;
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    // Two reports of command code 0 ahead of the first VER answer: the
    // reader drops them, the trace must not.
    box.AddFault(sim::Fault{.code = 16, .occurrence = 1, .kind = sim::FaultKind::CodeZeroReports, .count = 2});

    const CliRun run = RunCli({"--cli", "--trace", "wire.trace"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<TraceLine> trace = ReadTrace(directory.Read("wire.trace"));
    // The tool says where the trace went, after the pass's own lines.
    const std::string went = "Trace of SN0001: " + (std::filesystem::current_path() / "wire.trace").string() + "\n";
    // The first and last "Trace of " positions must match: only one such line may appear.
    EXPECT_EQ(run.err.find("Trace of "), run.err.rfind("Trace of ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(went)) << run.err;

    // Every report the box took, in order, and nothing else on the way out.
    std::vector<Report> sent;
    for (const TraceLine& line : trace) {
        if (line.out) sent.push_back(line.report);
    }
    // The OUT lines must equal the box's received reports exactly, in the same number and order.
    EXPECT_EQ(sent, box.ReceivedReports());

    // Both directions interleaved as they happened: the first VER request,
    // then the two code-0 reports, then its answer.
    size_t firstVer = trace.size();
    // Stops at the first OUT report whose command code (byte 1) is 16. If none exists, firstVer
    // stays at trace.size() and the ASSERT below fails.
    for (size_t i = 0; i < trace.size() && firstVer == trace.size(); ++i) {
        if (trace[i].out && trace[i].report[1] == 16) firstVer = i;
    }
    // Three more lines are needed after the request: the two code-0 reports and the answer.
    ASSERT_LT(firstVer + 3, trace.size());
    for (size_t i = firstVer + 1; i <= firstVer + 2; ++i) {
        EXPECT_FALSE(trace[i].out);
        EXPECT_EQ(trace[i].report[1], 0) << "code-0 report expected at line " << i;
    }
    EXPECT_FALSE(trace[firstVer + 3].out);
    EXPECT_EQ(trace[firstVer + 3].report[1], 16);
    EXPECT_EQ(trace[firstVer + 3].report[2], trace[firstVer].report[2]);  // its sequence number

    // Every answer follows a request with its code and sequence number;
    // code 0 appears only where the fault put it.
    size_t codeZero = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].out) continue;
        if (trace[i].report[1] == 0) {
            ++codeZero;
            continue;
        }
        bool requested = false;
        // An answer counts as requested only if an earlier OUT line has the same command code
        // (byte 1) and sequence number (byte 2).
        for (size_t j = 0; j < i && !requested; ++j) {
            requested =
                trace[j].out && trace[j].report[1] == trace[i].report[1] && trace[j].report[2] == trace[i].report[2];
        }
        EXPECT_TRUE(requested) << "answer without a request at line " << i;
    }
    EXPECT_EQ(codeZero, 2u);
    // Time stamps must never decrease from one line to the next. Equal stamps are allowed.
    for (size_t i = 1; i < trace.size(); ++i) EXPECT_LE(trace[i - 1].ms, trace[i].ms) << "line " << i;
}

TEST_F(CliExtrasTest, TraceFileThatCannotBeCreatedIsAUsageErrorBeforeAnyBoxIsTouched) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    // The folder "missing" is not created, so the trace file cannot be opened.
    const CliRun run = RunCli({"--cli", "--trace", (directory.Path() / "missing" / "wire.trace").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "Cannot create the trace file")) << run.err;
    EXPECT_TRUE(Contains(run.err, (std::filesystem::path("missing") / "wire.trace").string())) << run.err;
    EXPECT_EQ(run.out, "");
    // The trace file is checked before the bus: no report reached the box, and standard output
    // stayed empty.
    EXPECT_TRUE(box.ReceivedReports().empty());
}

TEST_F(CliExtrasTest, TraceOfAPassThatFoundNoBoxIsNamedWithoutABox) {
    sim::ScopedSimBus bus;
    const CliRun run = RunCli({"--cli", "--trace", "wire.trace"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    // The trace file is still created when no box is found. Its closing line then has no serial:
    // "Trace: " followed by the path.
    EXPECT_TRUE(directory.Exists("wire.trace"));
    EXPECT_TRUE(run.err.ends_with("Trace: " + (std::filesystem::current_path() / "wire.trace").string() + "\n"))
        << run.err;
}

// ------------------------------------------------------------ the log folder

// A box that fails at once: its pass ends with a device log to save.
sim::SimBox& FailingBox(sim::ScopedSimBus& bus, const std::wstring& serial) {
    sim::SimBox& box = bus->AddBox(Box(serial));
    // With occurrence 0, VER goes unanswered on every attempt (see the occurrence comment in the
    // setup test). The pass therefore fails early and leaves a device log to save.
    box.AddFault(sim::Fault{.code = 16, .occurrence = 0, .kind = sim::FaultKind::NoAnswer});
    return box;
}

TEST_F(CliExtrasTest, LogDirTakesTheDeviceLogsOfEveryTerminalMode) {
    // Covers the single pass, --all and two --serial options, and also the "--log-dir=logs" form
    // of the option.
    const std::vector<std::vector<std::string>> commands = {
        {"--cli", "--log-dir", "logs"},
        {"--cli", "--all", "--log-dir", "logs"},
        {"--cli", "--serial", "SN0001", "--serial", "SN0002", "--log-dir=logs"},
    };
    for (const std::vector<std::string>& command : commands) {
        sim::ScopedSimBus bus;
        FailingBox(bus, L"SN0001");
        // The folder is emptied before each command, so that a log from an earlier command cannot
        // satisfy the checks below.
        std::filesystem::remove_all("logs");
        std::filesystem::create_directory("logs");
        const CliRun run = RunCli(command);
        const std::string where = (std::filesystem::current_path() / "logs" / "ZEMKRUpdate-SN0001.log").string();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(directory.Exists("logs/ZEMKRUpdate-SN0001.log")) << run.err;
        // The log must go only to the chosen folder, never also to the working directory.
        EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SN0001.log"));
        EXPECT_TRUE(Contains(run.err, "The device log was appended to " + where)) << run.err;
    }
}

TEST_F(CliExtrasTest, ALogDirThatCannotBeUsedIsAUsageErrorBeforeAnyBoxIsTouched) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    // One folder that does not exist and one plain file: both are refused.
    std::ofstream("plain-file") << "not a folder\n";
    for (const char* folder : {"missing", "plain-file"}) {
        const CliRun run = RunCli({"--cli", "--all", "--log-dir", folder, "--trace", "wire.txt"});
        EXPECT_EQ(run.status, 2) << folder;
        EXPECT_TRUE(Contains(run.err, std::string("zemk-r4b-update: Cannot use the log folder ") + folder + ": "))
            << run.err;
        EXPECT_EQ(run.out, "");
        // The refusal comes before the bus: the box received nothing, and standard output stayed
        // empty.
        EXPECT_TRUE(box.ReceivedReports().empty());
    }
    // The refusal also comes before any trace file named after a box is made.
    EXPECT_FALSE(directory.Exists("wire-SN0001-1.txt"));
}

// A log that cannot be saved is not lost: standard error holds every line.
TEST_F(CliExtrasTest, ALogThatCannotBeSavedIsPrintedInFull) {
    // Runs once as a single pass and once with --all, since both paths print the unsaved log.
    for (const bool several : {false, true}) {
        sim::ScopedSimBus bus;
        FailingBox(bus, L"SN0001");
        // A folder where the log file would be: the save fails.
        std::filesystem::create_directories("ZEMKRUpdate-SN0001.log");
        const CliRun run =
            RunCli(several ? std::vector<std::string>{"--cli", "--all"} : std::vector<std::string>{"--cli"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const size_t header = run.err.find("The device log, which could not be saved:\n");
        ASSERT_NE(header, std::string::npos) << run.err;
        EXPECT_TRUE(Contains(run.err, "could not be written to")) << run.err;
        // The log's lines follow, time-stamped as in the file.
        const std::string after = run.err.substr(header);
        EXPECT_TRUE(Contains(after, "] uCOM update start.")) << run.err;
        // With several boxes, each log line carries the "[SN0001] " prefix before its time stamp.
        // In a single pass, the time-stamped lines start right after a newline.
        EXPECT_TRUE(Contains(after, several ? "[SN0001] [20" : "\n[20")) << run.err;
    }
}

// ------------------------------------------------- faults of the built-in box

TEST(SimulationSetupTest, FaultsAndBoxOptionsReachTheBoxConfiguration) {
    SimulationSetup setup;
    std::string error;
    // The first list holds faults and the second holds box options. "LOAD.end" maps to code 14 and
    // "FLW2.blockend@3" to code 105 limited to block 3.
    ASSERT_TRUE(ParseSimulationSetup({"LOAD.end=crc", "FLW2.blockend@3#every=crc"},
                                     {"loader", "departure=900", "pacing=125"}, setup, error))
        << error;
    EXPECT_EQ(setup.config.mode, sim::Mode::Loader);
    EXPECT_EQ(setup.config.departureMs, 900u);
    // "pacing=125" is read as microseconds, while "departure=900" is stored as milliseconds.
    EXPECT_EQ(setup.outputPacing, std::chrono::microseconds(125));
    // No serial was given, so the built-in box keeps SIM0001, the serial the other simulated tests
    // expect.
    EXPECT_EQ(setup.config.serialNumber, L"SIM0001");
    ASSERT_EQ(setup.faults.size(), 2u);
    EXPECT_EQ(setup.faults[0].code, 14);
    EXPECT_EQ(setup.faults[0].kind, sim::FaultKind::CrcError);
    EXPECT_EQ(setup.faults[1].code, 105);
    EXPECT_EQ(setup.faults[1].block, std::optional<uint32_t>(3));
    EXPECT_EQ(setup.faults[1].occurrence, 0u);  // every attempt
}

struct UsageErrorRow {
    std::vector<std::string> arguments;
    std::string errMentions;
};

class SimulationUsageTest : public CliExtrasTest, public ::testing::WithParamInterface<UsageErrorRow> {};

TEST_P(SimulationUsageTest, IsRefusedWithStatus2BeforeAnyPass) {
    const CliRun run = RunCli(GetParam().arguments);
    // Every row is refused with status 2, its message on standard error, and nothing on standard
    // output.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, GetParam().errMentions)) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulationUsageTest,
    ::testing::Values(
        UsageErrorRow{{"--cli", "--sim-fault", "VER=noanswer"}, "--sim-fault needs --simulate"},
        UsageErrorRow{{"--cli", "--sim-box", "loader"}, "--sim-box needs --simulate"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault", "VER=bogus"}, "--sim-fault VER=bogus: unknown fault"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault", "FOO=noanswer"}, "FOO=noanswer: unknown command"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault", "VER=crc"}, "crc needs LOAD.end or FLW2.blockend"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault=VER"}, "expected COMMAND"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault"}, "'--sim-fault' needs a value"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-box", "turbo"}, "--sim-box turbo: unknown box option"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-box", "departure=600001"}, "departure needs a whole number"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-box", "pacing=12x"}, "pacing needs a whole number"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault", "IICR=ignore"}, "ignore and lost need a request"},
        UsageErrorRow{{"--cli", "--simulate", "--sim-fault", "RESET=payload:3:0"}, "payload needs an answered"}),
    [](const ::testing::TestParamInfo<UsageErrorRow>& row) {
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        // The row index is part of the name, so rows whose argument text gives similar names still
        // get distinct test names.
        return std::to_string(row.index) + "_" + RowNameOf(text);
    });

struct FaultRunRow {
    std::vector<std::string> simArguments;
    int status;
    std::string lastText;
};

class SimulatedFaultRunTest : public CliExtrasTest, public ::testing::WithParamInterface<FaultRunRow> {};

TEST_P(SimulatedFaultRunTest, EndsWithItsTextStatusAndLog) {
    TestImages images;  // small images: a quick pass
    std::vector<std::string> arguments{"--cli", "--simulate"};
    arguments.insert(arguments.end(), GetParam().simArguments.begin(), GetParam().simArguments.end());
    const CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    // The size check comes before compare, because compare would otherwise start at an offset
    // below zero. Output must end with lastText and a newline.
    EXPECT_TRUE(run.out.size() >= GetParam().lastText.size() + 1 &&
                run.out.compare(run.out.size() - GetParam().lastText.size() - 1, std::string::npos,
                                GetParam().lastText + "\n") == 0)
        << run.out;
    // The log file is written after a failure only.
    EXPECT_EQ(directory.Exists("ZEMKRUpdate-SIM0001.log"), GetParam().status != 0);
    if (GetParam().status != 0) {
        EXPECT_TRUE(Contains(run.err, "appended to")) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatedFaultRunTest,
    ::testing::Values(FaultRunRow{{"--sim-fault", "FLW2.blockend@0#every=crc"}, 1, "Error: Updating FPGA."},
                      // One bad attempt of a block: its retry succeeds.
                      FaultRunRow{{"--sim-fault", "FLW2.blockend@0#1=crc"}, 0, "Update succeeded."},
                      FaultRunRow{{"--sim-box", "loader"}, 1, "Error: Updating uCOM."},
                      FaultRunRow{{"--sim-fault", "LOAD.end#2=crc"}, 1, "Error: Updating uCOM."},
                      FaultRunRow{{"--sim-fault=FLW2.start#2=writefail"}, 1, "Error: Updating SPIROM."},
                      FaultRunRow{{"--sim-fault", "IICR#every=noanswer"}, 1, "Error: Writing Release No."},
                      // The release number read back differs from what was written.
                      FaultRunRow{{"--sim-fault", "IICR=payload:12:2"}, 1, "Error: Writing Release No."},
                      // A write the box answers but does not apply, or neither.
                      FaultRunRow{{"--sim-fault", "IICW#2=ignore"}, 1, "Error: Writing Release No."},
                      FaultRunRow{{"--sim-fault", "IICW#4=lost"}, 1, "Error: Writing Release No."},
                      // A LOAD end answered with status 0: accepted.
                      FaultRunRow{{"--sim-fault", "LOAD.end#every=payload:3:0"}, 0, "Update succeeded."},
                      // A listed box that does not open.
                      FaultRunRow{{"--sim-box", "openfail"}, 3, "Device not detected."},
                      // The box back from the FPGA stage's restart after 70 s: late, but within the
                      // 15 s pause and the 60 s re-open bound; after 80 s: too late.
                      FaultRunRow{{"--sim-fault", "RESET=return:70000"}, 0, "Update succeeded."},
                      FaultRunRow{{"--sim-fault", "RESET=return:80000"}, 1, "Error: Updating FPGA."}),
    [](const ::testing::TestParamInfo<FaultRunRow>& row) {
        std::string text;
        for (const std::string& argument : row.param.simArguments) text += argument + " ";
        return RowNameOf(text);
    });

TEST_F(CliExtrasTest, NoBoxOnTheBusAtAllIsDeviceNotDetectedWithoutALogFile) {
    TestImages images;
    // "absent" leaves the simulated bus empty, so no box is found and no device log is written.
    const CliRun run = RunCli({"--cli", "--simulate", "--sim-box", "absent"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "Device not detected.\n")) << run.out;
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SIM0001.log"));
}

// ------------------------------------------- several boxes: list, serial, LED

// The simulated bus, counting the opens that pass through it.
class CountingBus final : public platform::HidBackend {
public:
    // While an instance lives, it is the HID backend that all bus calls reach. The destructor
    // removes it again, so later tests do not use it.
    CountingBus() { platform::SetHidBackend(this); }
    ~CountingBus() override { platform::SetHidBackend(nullptr); }
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return bus.Enumerate(vendorId, productId);
    }
    platform::HidOpenResult OpenInterface(const std::wstring& path, platform::HidAccess access,
                                          const platform::HidOpenOptions& options) override {
        // Only opens are counted, not enumerations, so a listing can be checked to open nothing.
        ++opens;
        return bus.OpenInterface(path, access, options);
    }
    sim::SimBus bus;
    std::atomic<int> opens{0};
};

class TwoBoxesTest : public CliExtrasTest {
protected:
    TwoBoxesTest() {
        first = &counting.bus.AddBox(Box(L"SN0001"));
        // The second box has a different product string, to show that the listing prints each
        // box's own product.
        second = &counting.bus.AddBox(Box(L"SN0002", L"ZEMK R4 B rev. 2"));
        platform::HidDeviceInfo foreign;
        // An interface with other vendor and product ids, carrying serial SN0003. The listing and
        // --serial must ignore it.
        foreign.path = L"sim:0000:0000:OTHER";
        foreign.vendorId = 0x1234;
        foreign.productId = 0x5678;
        foreign.capabilitiesValid = true;
        foreign.inputReportLength = foreign.outputReportLength = 128;
        foreign.serialNumber = L"SN0003";
        counting.bus.AddForeignInterface(foreign);
    }
    CountingBus counting;
    sim::SimBox* first = nullptr;
    sim::SimBox* second = nullptr;
};

TEST_F(TwoBoxesTest, ListShowsEachBoxInBusOrderAndOpensNone) {
    const CliRun run = RunCli({"--list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "SN0001\tsim:1209:0001:SN0001\tZEMK R4 B\n"
              "SN0002\tsim:1209:0001:SN0002\tZEMK R4 B rev. 2\n");
    // The listing only enumerates the bus; it opens no box.
    EXPECT_EQ(counting.opens, 0);

    const CliRun one = RunCli({"--list", "--serial", "SN0002"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "SN0002\tsim:1209:0001:SN0002\tZEMK R4 B rev. 2\n");

    // SN0003 exists only on the foreign interface, so the result is status 3 with empty output.
    const CliRun none = RunCli({"--list", "--serial", "SN0003"});  // the foreign interface's serial
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(Contains(none.err, "serial number SN0003")) << none.err;
}

TEST_F(CliExtrasTest, ListOfAnEmptyBusIsStatus3AndOfTheSimulationItsBox) {
    {
        // Only within this block is the bus empty. The --simulate run below uses its own built-in
        // SIM0001 box instead.
        sim::ScopedSimBus empty;
        const CliRun run = RunCli({"--list"});
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Contains(run.err, "No ZEMK R4 B box was found")) << run.err;
    }
    const CliRun simulated = RunCli({"--list", "--simulate"});
    EXPECT_EQ(simulated.status, 0);
    EXPECT_EQ(simulated.out, "SIM0001\tsim:1209:0001:SIM0001\tZEMK R4 B\n");
}

TEST_F(TwoBoxesTest, SerialChoosesTheBoxThatIsUpdated) {
    TestImages images;
    const CliRun run = RunCli({"--cli", "--serial", "SN0002"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // 5010 is the test main program's version; the first box stays at 5009 and has received
    // nothing.
    EXPECT_EQ(second->RunningVersion(), 5010u);  // the test main program
    EXPECT_EQ(second->Flash(0, 16), std::vector<uint8_t>(images.fpga.begin(), images.fpga.begin() + 16));
    EXPECT_TRUE(first->ReceivedReports().empty());
    EXPECT_EQ(first->RunningVersion(), 5009u);
}

TEST_F(TwoBoxesTest, WithoutSerialTheFirstBoxIsUpdatedAsBefore) {
    TestImages images;
    const CliRun run = RunCli({"--cli"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(first->RunningVersion(), 5010u);
    EXPECT_TRUE(second->ReceivedReports().empty());
}

TEST_F(TwoBoxesTest, SerialOfNoBoxIsDeviceNotDetected) {
    const CliRun run = RunCli({"--cli", "--serial", "SN0009"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.out, "Device not detected.\n")) << run.out;
    EXPECT_TRUE(Contains(run.err, "No ZEMK R4 B box with serial number SN0009")) << run.err;
    // The chosen serial is matched during enumeration, so no box is opened when it matches none.
    EXPECT_EQ(counting.opens, 0);
    EXPECT_TRUE(first->ReceivedReports().empty());
    EXPECT_TRUE(second->ReceivedReports().empty());

    // A serial number typed with a terminal's escape sequence in it is shown, not obeyed.
    const CliRun escaped = RunCli({"--cli", "--serial", "SN\x1b[2J"});
    EXPECT_EQ(escaped.status, 3);
    // ESC is printed as \x1B, and the raw byte never reaches standard error.
    EXPECT_TRUE(Contains(escaped.err, "serial number SN\\x1B[2J was found")) << escaped.err;
    EXPECT_FALSE(Contains(escaped.err, "\x1b")) << escaped.err;
}

// The LED bytes the tool wrote to `box` (SPIW, code 10, byte 5), in order.
std::vector<uint8_t> LedWrites(const sim::SimBox& box) {
    std::vector<uint8_t> writes;
    for (const Report& report : box.ReceivedReports()) {
        // Byte 1 holds the command code. Only code 10 (SPIW) reports count, and byte 5 of each is
        // the LED byte written.
        if (report[1] == 10) writes.push_back(report[5]);
    }
    return writes;
}

TEST_F(TwoBoxesTest, IdentifyBlinksTheChosenBoxUntilEnterThenRestoresItsLed) {
    const uint8_t before = second->LedByte();
    testing_support::InputPipe input;
    // The Enter is queued before the run starts, so identify ends right after it starts blinking.
    input.Write("\n");
    const CliRun run = RunCli({"--identify", "SN0002"}, {}, input.ReadEnd());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "Press Enter")) << run.out;
    const std::vector<uint8_t> writes = LedWrites(*second);
    ASSERT_EQ(writes.size(), 2u);
    // Exactly two LED writes happen: the first sets the blink, and the second restores the byte
    // read before.
    EXPECT_NE(writes[0], before);  // blinking
    EXPECT_EQ(writes[1], before);  // back as it was
    EXPECT_EQ(second->LedByte(), before);
    EXPECT_TRUE(first->ReceivedReports().empty());
}

TEST_F(TwoBoxesTest, IdentifyEndsAtTheEndOfItsInputToo) {
    testing_support::InputPipe input;
    // Closing the write end gives end of input at once, which ends identify just as Enter does.
    input.CloseWriteEnd();
    const CliRun run = RunCli({"--identify", "SN0001"}, {}, input.ReadEnd());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(LedWrites(*first).size(), 2u);
    // The LED byte left on the box is the last byte written, the restoring write.
    EXPECT_EQ(first->LedByte(), LedWrites(*first).back());
}

TEST_F(TwoBoxesTest, IdentifyOfNoBoxOrABoxThatCannotOpenIsStatus3) {
    const CliRun none = RunCli({"--identify", "SN0009"});
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(Contains(none.err, "serial number SN0009")) << none.err;

    // Only the second box's open fails. Its reason text must reach standard error, and the box
    // receives no report.
    counting.bus.SetOpenFailure(second->Config().path, L"Permission denied");
    const CliRun refused = RunCli({"--identify", "SN0002"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(Contains(refused.err, "could not be opened")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Permission denied")) << refused.err;
    EXPECT_TRUE(second->ReceivedReports().empty());
}

// A log file that the tool refuses (here a link someone planted) keeps the
// log in memory; the terminal says why.
TEST_F(CliExtrasTest, ARefusedLogFileIsReportedWithItsReason) {
    TestImages images;
    std::ofstream(directory.Path() / "victim") << "kept\n";
    std::error_code linkError;
    // The log file name is a link pointing at victim. The tool must refuse to write through it.
    std::filesystem::create_symlink("victim", directory.Path() / "ZEMKRUpdate-SIM0001.log", linkError);
    // wine makes no symbolic links; Linux always can.
    if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message();
    // The loader box fails its pass, so a log save is attempted on the linked name.
    const CliRun run = RunCli({"--cli", "--simulate", "--sim-box", "loader"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "ZEMKRUpdate-SIM0001.log: it is a symbolic link (it stays in memory only)"))
        << run.err;
    // The link's target keeps its content: the log was written nowhere through the link.
    EXPECT_EQ(directory.Read("victim"), "kept\n");
}

// --------------------------------------------- what a box says of itself

// A box's serial, path and product name reach the terminal with their control
// characters (and backslashes) as \xNN; --serial takes the serial in the form
// that --list shows.
TEST_F(CliExtrasTest, BoxStringsAreListedEscapedAndSerialTakesTheListedForm) {
    sim::ScopedSimBus bus;
    // The serial carries an OSC sequence, a BEL and a newline. The product carries a CSI, the
    // single byte 0x9B and a backslash.
    sim::BoxConfig hostile = Box(L"SN\x1B]0;x\x07\n1",
                                 L"R4\x1B[2J\x9B"
                                 L"1m\\");
    // The path gets CR LF and a CSI, to check that the path column is escaped too.
    hostile.path = L"sim:1209:0001:hostile\r\nforged\x1B[2J";
    bus->AddBox(hostile);
    bus->AddBox(Box(L"SN0002"));
    // Each control character is printed as \x with two upper-case hex digits, for example ESC as
    // \x1B and newline as \x0A. A backslash becomes \x5C, so the escaped form cannot be confused
    // with a raw byte.
    const std::string shownSerial = "SN\\x1B]0;x\\x07\\x0A1";
    const std::string shownBox =
        shownSerial + "\tsim:1209:0001:hostile\\x0D\\x0Aforged\\x1B[2J\tR4\\x1B[2J\\x9B1m\\x5C\n";

    const CliRun list = RunCli({"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, shownBox + "SN0002\tsim:1209:0001:SN0002\tZEMK R4 B\n");

    // --serial is given the escaped form exactly as --list printed it, and it selects the hostile
    // box alone.
    const CliRun chosen = RunCli({"--list", "--serial", shownSerial});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, shownBox);
}

TEST_F(CliExtrasTest, FailureOutputAndLogShowTheSerialEscaped) {
    sim::ScopedSimBus bus;
    sim::BoxConfig hostile = Box(L"SN\x1B[2J");
    hostile.path = L"sim:1209:0001:hostile";
    // Two-byte input reports make Open refuse the box, so all output comes from the open failure
    // and the short log.
    hostile.inputReportLength = 2;  // refused by Open: the short log is all failure output
    sim::SimBox& box = bus->AddBox(hostile);

    const CliRun run = RunCli({"--cli"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, "\x1B")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Unsupported report lengths: input 2 bytes, output 128 bytes\n")) << run.err;
    // In the file name, ESC becomes "_": "SN\x1B[2J" gives "ZEMKRUpdate-SN_[2J.log". Inside the
    // log, the serial appears escaped as \x1B.
    EXPECT_TRUE(
        Contains(directory.Read("ZEMKRUpdate-SN_[2J.log"), "<< ZEMK R4 B, SN\\x1B[2J, sim:1209:0001:hostile >>\r\n"));
    EXPECT_TRUE(box.ReceivedReports().empty());
}

// ------------------------------------------------------- one instance per box

TEST_F(CliExtrasTest, SecondInstanceOnTheSameBoxIsRefusedAndTheBoxIsLeftAlone) {
    TestImages images;
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    // The first instance: a device of the same box, open.
    CDeviceList list(kTargetProductId, L"ZEMKRUpdate");
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), 1u);
    const std::shared_ptr<CDevice> firstInstance = list.GetAt(0);
    ASSERT_GE(firstInstance->Open(), 0);

    const CliRun run = RunCli({"--cli"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.out, "Device not detected.\n")) << run.out;
    EXPECT_TRUE(Contains(run.err, "could not be opened")) << run.err;
    EXPECT_TRUE(Contains(run.err, "could not be opened: another instance is updating this box.\n")) << run.err;
    EXPECT_TRUE(box.ReceivedReports().empty());
    // The refused run leaves the first instance's open device as it was.
    EXPECT_TRUE(firstInstance->IsOpen());
    firstInstance->Close();

    // Once the first instance has closed the box, the tool updates it.
    EXPECT_EQ(RunCli({"--cli"}).status, 0);
}

// ------------------------------------------------------------------ --version

std::string Hex8(uint32_t value) {
    char text[16];
    // Eight lower-case hex digits padded with zeros, for example 0x1a gives "0000001a".
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

uint32_t StandardCrc(const std::vector<uint8_t>& bytes) {
    // Seeded with 0xFFFFFFFF and the result inverted, the same form in which --version prints the
    // CRC-32.
    return ~sim::BoxCrc32Update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

TEST_F(CliExtrasTest, VersionNamesEachBuiltInImageWithItsSizeCrcAndHeader) {
    // With this list, SPIROM is expected to show as "missing" in the version output below.
    TestImages images({IDR_R4B_SPIROM});
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string line, main, loader, fpga, spirom;
    // Each kind of image is found by its label. A later matching line replaces an earlier one.
    while (std::getline(lines, line)) {
        if (Contains(line, "uCOM main program")) main = line;
        if (Contains(line, "uCOM loader")) loader = line;
        if (Contains(line, "FPGA")) fpga = line;
        if (Contains(line, "SPIROM")) spirom = line;
    }
    EXPECT_TRUE(Contains(main, ' ' + std::to_string(images.main.size()) + " bytes")) << main;
    EXPECT_TRUE(Contains(main, "CRC-32 " + Hex8(StandardCrc(images.main)))) << main;
    EXPECT_TRUE(Contains(main, "version 0.5.10")) << main;  // 5010
    EXPECT_TRUE(Contains(loader, "CRC-32 " + Hex8(StandardCrc(images.loader)))) << loader;
    EXPECT_TRUE(Contains(loader, "version 0.1.1")) << loader;  // 1001
    EXPECT_TRUE(Contains(loader, "load address 0x10001000")) << loader;
    EXPECT_TRUE(Contains(fpga, ' ' + std::to_string(images.fpga.size()) + " bytes")) << fpga;
    EXPECT_TRUE(Contains(fpga, "CRC-32 " + Hex8(StandardCrc(images.fpga)))) << fpga;
    // The FPGA line carries size and CRC-32 but no version.
    EXPECT_FALSE(Contains(fpga, "version")) << fpga;
    EXPECT_TRUE(Contains(spirom, "missing")) << spirom;
}

// ... and says whether they are stand-ins the build made, which look real.
TEST_F(CliExtrasTest, VersionOfTheBuildCarriesTheStandardCrcOfItsOwnImages) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(
        Contains(run.out, "Firmware images built in (stand-in images made by the build, not the box's firmware):\n"),
        kStandInImages)
        << run.out;
    // Exactly one of the two headings appears, and which one depends on kStandInImages.
    EXPECT_EQ(Contains(run.out, "Firmware images built in:\n"), !kStandInImages) << run.out;
    for (const wchar_t* name : {IDR_R4B_FIRMWARE, IDR_R4B_LOADER, IDR_R4B_FPGA, IDR_R4B_SPIROM}) {
        const UpdateImage image = LoadUpdateImage(name);
        // Images of size zero are not built in, so they are skipped. Every image that is built in
        // must show its CRC-32.
        if (image.size == 0) continue;
        const std::vector<uint8_t> bytes(image.data, image.data + image.size);
        EXPECT_TRUE(Contains(run.out, "CRC-32 " + Hex8(StandardCrc(bytes)))) << run.out;
    }
}

}  // namespace
