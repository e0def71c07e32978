/*
 * Starts a program of the tool in two stages. LaunchProgram reads the arguments, answers --help
 * and --version, lets the program refuse options, then parses the simulation options, a
 * --sim-replay trace and a single --trace file; any failure there is a usage error printed after
 * the program's name. RunOnBus then sets the bus up as a chain of scoped objects and runs the
 * mode. Once it returns, a replay difference is printed and may turn success into failure, and the
 * trace file is closed last.
 */
#include "app/launch/ProgramLaunch.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/launch/BuiltInSimulation.h"
#include "app/launch/SerialFilter.h"
#include "app/launch/SimulationSetup.h"
#include "app/launch/VersionReport.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "platform/StopSource.h"
#include "platform/Text.h"
#include "platform/TraceFile.h"
#include "sim/BoxTrace.h"
#include "sim/TraceReplay.h"

namespace {

// The trace sees every report from here on, until the scope ends.
class ScopedTraceSink {
public:
    // A null sink installs nothing; m_set remembers this so the destructor clears the sink only
    // when this object set it.
    explicit ScopedTraceSink(platform::HidTraceSink* sink) : m_set(sink != nullptr) {
        if (m_set) platform::SetHidTraceSink(sink);
    }
    // Clears the sink rather than restoring an earlier one, so a sink set before this scope is not
    // brought back.
    ~ScopedTraceSink() {
        if (m_set) platform::SetHidTraceSink(nullptr);
    }
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

private:
    bool m_set;
};

// Everything that touches a bus. Order matters: the stop signals are blocked
// before any thread starts (the simulated box's, the worker, the readers),
// and the trace is switched off only after every device is closed and the
// worker has ended (the mode's scopes end first).
int RunOnBus(int argc, char** argv, const CommandLineOptions& options, const SimulationSetup& setup,
             const ToolStreams& streams, const ProgramModes& modes, platform::TraceFile* trace,
             std::string& replayDifference) {
    // Declared first so that it outlives the signal watcher whose handler raises it.
    platform::StopRequest stop;
    std::optional<platform::StopSource> signals;
    // With --identify a stop signal raises `stop`; with --cli the signals are taken with no
    // handler given; otherwise `signals` stays empty and no signal is taken.
    if (!options.identify.empty()) {
        signals.emplace([&stop](int) { stop.Raise(); });
    } else if (options.cli) {
        signals.emplace();
    }

    // Only --simulate (or --sim-replay) replaces the HID bus: without it, no
    // box means "Device not detected.".
    std::unique_ptr<BuiltInSimulation> simulation;
    // Built before the serial filter below, which wraps whatever bus is current at the moment it
    // is made.
    if (options.simulate || setup.config.replay) simulation = std::make_unique<BuiltInSimulation>(setup);
    // The replay's verdict on a pass (not on --list or --identify), taken
    // when every device is closed, before the bus goes.
    const bool passRuns = !options.list && options.identify.empty();
    // Declared after `simulation`, so its destructor runs after the filter and the trace sink have
    // ended but before the simulation is destroyed, and it writes into the caller's string.
    struct ReplayVerdict {
        const BuiltInSimulation* simulation;
        std::string& difference;
        ~ReplayVerdict() {
            if (simulation != nullptr) difference = simulation->ReplayDifference();
        }
    } const verdict{setup.config.replay && passRuns ? simulation.get() : nullptr, replayDifference};
    // --identify names its box the way --serial does, so its serial feeds the same filter.
    const std::string& serial = options.identify.empty() ? options.serial : options.identify;
    std::optional<ScopedSerialFilter> filter;
    // Several boxes choose their boxes themselves, by every --serial.
    if (!serial.empty() && !options.SeveralBoxes()) filter.emplace(platform::FromUtf8(serial));

    const ScopedTraceSink traceSink(trace);
    // A watcher that is not active hands the mode null for both the signals and the stop request.
    const bool watched = signals && signals->Active();
    const LaunchedMode launched{argc,
                                argv,
                                options,
                                streams,
                                watched ? &*signals : nullptr,
                                watched && !options.identify.empty() ? &stop : nullptr,
                                trace};
    // After run returns the scopes end in reverse order: the trace sink, the filter, the replay
    // verdict, the simulation, then the signal watcher.
    return modes.run(launched);
}

}  // namespace

int LaunchProgram(int argc, char** argv, const ToolStreams& streams, const ProgramModes& modes,
                  const LaunchHooks& hooks) {
    platform::FailWritesPastFileSizeLimit();
    // Drops argv[0]; with argc 0 both ends are argv and the list is empty. With argc 3 it holds
    // argv[1] and argv[2].
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        streams.err << modes.program << ": " << parsed.error << "\nTry '" << modes.program
                    << " --help' for more information.\n";
        return kExitUsage;
    }
    const CommandLineOptions& options = parsed.options;
    if (options.help) {
        streams.out << (modes.usage ? modes.usage(modes.program) : UsageText(modes.program));
        return kExitSucceeded;
    }
    if (options.version) {
        streams.out << modes.program << " " << kToolVersion << "\n" << EmbeddedImagesReport();
        return kExitSucceeded;
    }
    if (modes.refuse) {
        const std::string refusal = modes.refuse(options);
        if (!refusal.empty()) {
            streams.err << modes.program << ": " << refusal << "\n";
            return kExitUsage;
        }
    }
    SimulationSetup setup;
    std::string setupError;
    // Set before parsing, because ParseSimulationSetup rejects box numbers above boxCount.
    setup.boxCount = options.simulatedBoxes;
    // Without --simulate the fault and box texts are not parsed here.
    if (options.simulate && !ParseSimulationSetup(options.simFaults, options.simBoxOptions, setup, setupError)) {
        streams.err << modes.program << ": " << setupError << "\n";
        return kExitUsage;
    }

    if (!options.simReplay.empty()) {
        auto replay = std::make_shared<sim::BoxTrace>();
        if (!sim::ReadBoxTraceFile(options.simReplay, *replay, setupError)) {
            streams.err << modes.program << ": --sim-replay "
                        << platform::ToUtf8(platform::EscapeControlCharacters(platform::FromUtf8(options.simReplay)))
                        << ": " << platform::ToUtf8(platform::EscapeControlCharacters(platform::FromUtf8(setupError)))
                        << "\n";
            return kExitUsage;
        }
        // The replay's box replaces the port and the config set above, including the --simulate
        // defaults.
        setup.port = replay->box.port;
        setup.config = sim::ReplayBoxConfig(std::move(replay));
    }

    std::unique_ptr<platform::TraceFile> trace;
    // Several boxes have a trace file each (app/fleet).
    if (!options.trace.empty() && !options.SeveralBoxes()) {
        std::wstring reason;
        trace = hooks.traceClock ? platform::TraceFile::Create(options.trace, &reason, hooks.traceClock)
                                 : platform::TraceFile::Create(options.trace, &reason);
        if (!trace) {
            streams.err << modes.program << ": " << platform::ToUtf8(reason) << "\n";
            return kExitUsage;
        }
    }

    std::string replayDifference;
    int status = RunOnBus(argc, argv, options, setup, streams, modes, trace.get(), replayDifference);
    // A difference turns success into kExitStageFailed but leaves any other failing status as the
    // mode returned it.
    if (!replayDifference.empty()) {
        streams.err << modes.program << ": the trace does not match this build: " << replayDifference << "\n";
        if (status == kExitSucceeded) status = kExitStageFailed;
    }

    std::wstring traceError;
    // Closed only after RunOnBus has ended every scope; a failing close is reported but leaves the
    // status unchanged.
    if (trace && !trace->Close(&traceError))
        streams.err << modes.program << ": " << platform::ToUtf8(traceError) << "\n";
    return status;
}
