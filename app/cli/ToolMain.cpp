#include "app/cli/ToolMain.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LoaderRecovery.h"
#include "app/ToolNames.h"
#include "app/cli/BoxListing.h"
#include "app/cli/BoxStatus.h"
#include "app/cli/BuiltInSimulation.h"
#include "app/cli/CommandLine.h"
#include "app/cli/IdentifyBox.h"
#include "app/cli/PassProtection.h"
#include "app/cli/SerialFilter.h"
#include "app/cli/SeveralBoxes.h"
#include "app/cli/Station.h"
#include "app/cli/TerminalFrontEnd.h"
#include "app/cli/VersionReport.h"
#include "platform/LineOrStop.h"
#include "platform/StopSource.h"
#include "platform/Text.h"
#include "platform/TraceFile.h"
#include "sim/BoxTrace.h"
#include "sim/TraceReplay.h"

namespace {

// The trace sees every report from here on, until the scope ends.
class ScopedTraceSink {
public:
    explicit ScopedTraceSink(platform::HidTraceSink* sink) : m_set(sink != nullptr) {
        if (m_set) platform::SetHidTraceSink(sink);
    }
    ~ScopedTraceSink() {
        if (m_set) platform::SetHidTraceSink(nullptr);
    }
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

private:
    bool m_set;
};

int ListMode(const CommandLineOptions& options, const ToolStreams& streams) {
    if (ListBoxes(streams.out) > 0) return kExitSucceeded;
    if (options.serial.empty()) {
        streams.err << "No ZEMK R4 B box was found on the USB bus.\n";
    } else {
        streams.err << "No ZEMK R4 B box with serial number " << options.serial << " was found on the USB bus.\n";
    }
    return kExitDeviceNotDetected;
}

int CliMode(const CommandLineOptions& options, const ToolStreams& streams, const ToolHooks& hooks,
            platform::StopSource& signals) {
    if (options.watch) {
        SystemSleepGuard systemGuard;
        StationStop stop;
        if (signals.Active()) {
            signals.Intercept(
                [&stop](int signal) { stop.Request(std::string("Received ") + platform::StopSource::Name(signal)); });
        }
        const int status = RunStation(options, streams.out, streams.err, streams.outIsTerminal, stop,
                                      hooks.sleepGuard != nullptr ? *hooks.sleepGuard : systemGuard);
        if (signals.Active()) signals.StopIntercepting();
        return status;
    }
    if (options.SeveralBoxes()) {
        SystemSleepGuard systemGuard;
        return RunSeveralBoxes(options, streams.out, streams.err, streams.outIsTerminal,
                               signals.Active() ? &signals : nullptr,
                               hooks.sleepGuard != nullptr ? *hooks.sleepGuard : systemGuard);
    }
    TerminalFrontEnd frontEnd(streams.out, streams.err, streams.outIsTerminal);
    SystemSleepGuard systemGuard;
    PassSleepGuard sleepGuard(hooks.sleepGuard != nullptr ? *hooks.sleepGuard : systemGuard, streams.err);
    PassSignalHold signalHold(signals.Active() ? &signals : nullptr,
                              [&frontEnd](int signal) { frontEnd.NoteHeldSignal(signal); });
    frontEnd.AddPassObserver(&sleepGuard);
    frontEnd.AddPassObserver(&signalHold);
    if (hooks.passObserver != nullptr) frontEnd.AddPassObserver(hooks.passObserver);
    frontEnd.SetSelectedSerial(options.serial);
    return frontEnd.Run();
}

// Everything that touches a bus. Order matters: the stop signals are blocked
// before any thread starts (the simulated box's, the worker, the readers),
// and the trace is switched off only after every device is closed and the
// worker has ended (the front end's and the dialog's scopes end first).
int RunOnBus(int argc, char** argv, const CommandLineOptions& options, const SimulationSetup& setup,
             const ToolStreams& streams, const DialogRunner& runDialog, const ToolHooks& hooks,
             platform::HidTraceSink* trace, std::string& replayDifference) {
    platform::StopRequest stop;
    std::optional<platform::StopSource> signals;
    if (!options.identify.empty()) {
        signals.emplace([&stop](int) { stop.Raise(); });
    } else if (options.cli) {
        signals.emplace();
    }

    // Only --simulate (or --sim-replay) replaces the HID bus: without it, no
    // box means "Device not detected.".
    std::unique_ptr<BuiltInSimulation> simulation;
    if (options.simulate || setup.config.replay) simulation = std::make_unique<BuiltInSimulation>(setup);
    // The replay's verdict on a pass (not on --list or --identify), taken
    // when every device is closed, before the bus goes.
    const bool passRuns = !options.list && options.identify.empty();
    struct ReplayVerdict {
        const BuiltInSimulation* simulation;
        std::string& difference;
        ~ReplayVerdict() {
            if (simulation != nullptr) difference = simulation->ReplayDifference();
        }
    } const verdict{setup.config.replay && passRuns ? simulation.get() : nullptr, replayDifference};
    const std::string& serial = options.identify.empty() ? options.serial : options.identify;
    std::optional<ScopedSerialFilter> filter;
    // Several boxes choose their boxes themselves, by every --serial.
    if (!serial.empty() && !options.SeveralBoxes()) filter.emplace(platform::FromUtf8(serial));

    const ScopedTraceSink traceSink(trace);
    const ScopedLoaderRecovery recovery(options.recover);
    if (options.list) return ListMode(options, streams);
    if (options.status) return ShowBoxStatus(streams.out, streams.err, options.serial);
    if (!options.identify.empty()) {
        return IdentifyBox(options.identify, streams.out, streams.err, streams.input,
                           signals->Active() ? &stop : nullptr);
    }
    if (options.cli) return CliMode(options, streams, hooks, *signals);
    return runDialog(argc, argv);
}

}  // namespace

int ToolMain(int argc, char** argv, const ToolStreams& streams, const DialogRunner& runDialog, const ToolHooks& hooks) {
    platform::FailWritesPastFileSizeLimit();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        streams.err << kToolProgram << ": " << parsed.error << "\nTry '" << kToolProgram
                    << " --help' for more information.\n";
        return kExitUsage;
    }
    const CommandLineOptions& options = parsed.options;
    if (options.help) {
        streams.out << UsageText(kToolProgram);
        return kExitSucceeded;
    }
    if (options.version) {
        streams.out << kToolProgram << " " << kToolVersion << "\n" << EmbeddedImagesReport();
        return kExitSucceeded;
    }
    const bool terminalMode = options.cli || options.list || options.status || !options.identify.empty();
    if (!terminalMode && !runDialog) {
        streams.err << kToolProgram << ": this build has no dialog; use --cli\n";
        return kExitUsage;
    }
    SimulationSetup setup;
    std::string setupError;
    setup.boxCount = options.simulatedBoxes;
    if (options.simulate && !ParseSimulationSetup(options.simFaults, options.simBoxOptions, setup, setupError)) {
        streams.err << kToolProgram << ": " << setupError << "\n";
        return kExitUsage;
    }

    if (!options.simReplay.empty()) {
        auto replay = std::make_shared<sim::BoxTrace>();
        if (!sim::ReadBoxTraceFile(options.simReplay, *replay, setupError)) {
            streams.err << kToolProgram << ": --sim-replay " << options.simReplay << ": " << setupError << "\n";
            return kExitUsage;
        }
        setup.port = replay->box.port;
        setup.config = sim::ReplayBoxConfig(std::move(replay));
    }

    std::unique_ptr<platform::TraceFile> trace;
    // Several boxes have a trace file each (SeveralBoxes.h).
    if (!options.trace.empty() && !options.SeveralBoxes()) {
        std::wstring reason;
        trace = hooks.traceClock ? platform::TraceFile::Create(options.trace, &reason, hooks.traceClock)
                                 : platform::TraceFile::Create(options.trace, &reason);
        if (!trace) {
            streams.err << kToolProgram << ": " << platform::ToUtf8(reason) << "\n";
            return kExitUsage;
        }
    }

    std::string replayDifference;
    int status = RunOnBus(argc, argv, options, setup, streams, runDialog, hooks, trace.get(), replayDifference);
    if (!replayDifference.empty()) {
        streams.err << kToolProgram << ": the trace does not match this build: " << replayDifference << "\n";
        if (status == kExitSucceeded) status = kExitStageFailed;
    }

    std::wstring traceError;
    if (trace && !trace->Close(&traceError))
        streams.err << kToolProgram << ": " << platform::ToUtf8(traceError) << "\n";
    return status;
}
