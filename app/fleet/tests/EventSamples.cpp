// Writes the event streams of real runs (--json) into a folder, one JSON
// object per line, for the check of each line against the schema
// (docs/report.schema.json's $defs/event, check_event_schema.py):
//   cli-success.jsonl  --cli --simulate: one box, succeeds
//   cli-failure.jsonl  --cli --simulate with every FPGA block end failing
//   all.jsonl          --cli --all --simulate=4, SIM0003 failing
//   station.jsonl      --cli --watch: boxes arriving, one leaving mid-pass
//   doctor-loader.jsonl  --doctor --simulate with the box running its loader
// Each run is on the virtual clock at a fixed UTC offset, with the simulated
// bus and the test images. Usage: zemk_event_samples FOLDER (it exists).
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/cli/tests/CliRun.h"
#include "app/events/EventStream.h"
#include "app/events/RunEvents.h"
#include "app/fleet/tests/StationRun.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

struct SampleRun {
    SampleRun() { clock->SetLocalTime(platform::LocalTime{2026, 12, 18, 9, 30, 0, 60}); }

    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    GrantingSleepGuard guard;
};

bool Keep(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return true;
}

bool Expect(bool holds, const std::string& what, const CliRun& run) {
    if (!holds) std::cerr << "zemk_event_samples: " << what << "\n" << run.out << run.err;
    return holds;
}

bool Cli(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> arguments, int status) {
    SampleRun sample;
    ToolHooks hooks;
    hooks.sleepGuard = &sample.guard;
    arguments.push_back("--json");
    const CliRun run = RunCli(arguments, hooks);
    Keep(folder / name, run.out);
    return Expect(run.status == status, name + ": exit status " + std::to_string(status), run);
}

bool Station(const std::filesystem::path& folder) {
    SampleRun sample;
    sim::ScopedSimBus bus;
    bus->AddBox(StationBox(L"SN0001"));
    bus->AddBox(StationBox(L"SN0002", {{2000, true}, {60000, false}}));   // leaves after its pass
    bus->AddBox(StationBox(L"SN0003", {{20000, true}, {26000, false}}));  // leaves mid-pass for good
    std::ostringstream out;
    CliRun run;
    {
        EventStream events(out);
        EmitRunStarted(events, "watch");
        StationRunExtras extras;
        extras.events = &events;
        run = RunStationUntil(ParseCommandLine({"--cli", "--watch", "--json"}), sample.guard, 150000, {}, {}, extras);
        EmitRunEnded(events, run.status);
    }
    Keep(folder / "station.jsonl", out.str());
    return Expect(run.status == 1, "--watch: one box leaves mid-pass, exit status 1", run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zemk_event_samples FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
        bool good = Cli(folder, "cli-success.jsonl", {"--cli", "--simulate"}, 0);
        good &=
            Cli(folder, "cli-failure.jsonl", {"--cli", "--simulate", "--sim-fault", "FLW2.blockend@0#every=crc"}, 1);
        good &= Cli(folder, "all.jsonl",
                    {"--cli", "--all", "--simulate=4", "--sim-fault", "SIM0003:FLW2.blockend@0#every=crc"}, 1);
        good &= Station(folder);
        good &= Cli(folder, "doctor-loader.jsonl", {"--doctor", "--simulate", "--sim-box", "loader"}, 1);
        return good ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "zemk_event_samples: " << error.what() << "\n";
        return 1;
    }
}
