// Writes reports of real runs into a folder, for the check of the report
// against its schema (docs/report.schema.json, check_report_schema.py):
//   all.json            --all with four boxes, one of which fails
//   all-at-start.json   the same run's report before any box is done
//   station.json        a station (--watch) with boxes arriving and one
//                       leaving mid-pass for good
//   station-start.json  the station's report before any box came
// Each run is on the virtual clock at a fixed UTC offset, with the simulated
// bus and the test images: the reports are the same on every machine but for
// the host name. Usage: zemk_report_samples FOLDER (it exists).
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/fleet/tests/StationRun.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// A run's own clock (local time 09:30 at UTC+01:00), images and folder.
struct SampleRun {
    SampleRun() { clock->SetLocalTime(platform::LocalTime{2026, 12, 18, 9, 30, 0, 60}); }

    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    GrantingSleepGuard guard;
};

void Keep(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Exit status 1 and why, when a run did not end as the sample needs.
bool Expect(bool holds, const std::string& what, const CliRun& run) {
    if (!holds) std::cerr << "zemk_report_samples: " << what << "\n" << run.out << run.err;
    return holds;
}

bool SeveralBoxes(const std::filesystem::path& folder) {
    SampleRun sample;
    sim::ScopedSimBus bus;
    for (const wchar_t* serial : {L"SIM0001", L"SIM0002", L"SIM0003", L"SIM0004"}) {
        sim::SimBox& box = bus->AddBox(StationBox(serial));
        if (std::wstring(serial) == L"SIM0003") {
            box.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});
        }
    }
    const std::filesystem::path report = sample.directory.Path() / "report.json";
    // A second after the start, every pass still runs.
    platform::CurrentClock().AddThread();
    std::thread early([&] {
        const platform::ClockThreadExit exit;
        platform::Sleep(1000);
        Keep(report, folder / "all-at-start.json");
    });
    ToolHooks hooks;
    hooks.sleepGuard = &sample.guard;
    const CliRun run = RunCli({"--cli", "--all", "--trace", "wire.txt", "--report", "report.json"}, hooks);
    early.join();
    Keep(report, folder / "all.json");
    return Expect(run.status == 1, "--all: one box fails, exit status 1", run);
}

bool Station(const std::filesystem::path& folder) {
    SampleRun sample;
    sim::ScopedSimBus bus;
    bus->AddBox(StationBox(L"SN0001"));
    bus->AddBox(StationBox(L"SN0002", {{2000, true}}));
    bus->AddBox(StationBox(L"SN0003", {{20000, true}, {26000, false}}));  // leaves mid-pass for good
    const std::filesystem::path report = sample.directory.Path() / "report.json";
    const ParsedCommandLine parsed = ParseCommandLine({"--cli", "--watch", "--report", "report.json"});
    const CliRun run =
        RunStationUntil(parsed, sample.guard, 150000, {{1, [&] { Keep(report, folder / "station-start.json"); }}});
    Keep(report, folder / "station.json");
    return Expect(run.status == 1, "--watch: one box leaves mid-pass, exit status 1", run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zemk_report_samples FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
        const bool several = SeveralBoxes(folder);
        const bool station = Station(folder);
        return several && station ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "zemk_report_samples: " << error.what() << "\n";
        return 1;
    }
}
