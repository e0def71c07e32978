/*
 * Turns a parsed command line into exactly one mode run: ToolMain gives LaunchProgram a refusal
 * check and a run function, and the run function picks the listing, status, doctor, LED
 * identification, a single --cli pass, several boxes or the station, and otherwise the dialog.
 * With --json, standard output carries only the event stream, framed by run-started and run-ended,
 * and the mode's own text goes to standard error as plain lines. A single --cli pass wires a
 * TerminalFrontEnd to a sleep guard, a stop-signal hold, optional pass events and the caller's
 * observer. After Run it emits the outcome event and says where the trace went.
 */
#include "app/cli/ToolMain.h"

#include <memory>
#include <optional>
#include <string>

#include "app/doctor/DoctorReport.h"
#include "app/events/EventStream.h"
#include "app/events/PassEvents.h"
#include "app/events/RunEvents.h"
#include "app/fleet/SeveralBoxes.h"
#include "app/fleet/Station.h"
#include "app/inspect/BoxListing.h"
#include "app/inspect/BoxStatus.h"
#include "app/inspect/IdentifyBox.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/PassProtection.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/OpenFailureReport.h"
#include "app/terminal/TerminalFrontEnd.h"
#include "device/DeviceIds.h"
#include "log/LogFileName.h"
#include "platform/DoctorProbe.h"
#include "platform/FileNames.h"
#include "platform/StopSource.h"
#include "platform/Text.h"
#include "platform/TraceFile.h"
#include "platform/WritableFile.h"

namespace {

int ListMode(const CommandLineOptions& options, const ToolStreams& streams, EventStream* events) {
    // A listing that shows at least one box succeeds. When it shows none, either because the bus
    // has no box or because no box has the --serial number, the no-box line goes to standard error
    // and the status is 3.
    if (ListBoxes(streams.out, events) > 0) return kExitSucceeded;
    streams.err << NoBoxLine(options.serial) << '\n';
    return kExitDeviceNotDetected;
}

int StationMode(const CommandLineOptions& options, const ToolStreams& streams, IPassSleepGuard& sleepGuard,
                platform::StopSource* signals, EventStream* events) {
    // Each stop signal becomes a request on this fleet stop, carrying the signal's name (for
    // example "Received SIGTERM"), which the station is handed along with its options.
    FleetStop stop;
    if (signals != nullptr) {
        signals->Intercept(
            [&stop](int signal) { stop.Request(std::string("Received ") + platform::StopSource::Name(signal)); });
    }
    const int status = RunStation(
        FleetOptionsOf(options),
        FleetOutput{streams.out, streams.err, streams.outIsTerminal, {}, streams.stopWay, events}, stop, sleepGuard);
    // Ends the interception set up above once the station has returned. Without a signal source,
    // neither step runs.
    if (signals != nullptr) signals->StopIntercepting();
    return status;
}

// Where the single box's trace went, once its pass has printed everything.
void SayWhereTraceWent(const CommandLineOptions& options, const ToolStreams& streams, platform::TraceFile* trace) {
    if (trace == nullptr) return;
    std::wstring serialNumber;
    // The serial is named only when the trace file recorded one box. A pass that found no box gets
    // an empty name, and the tests show that case as a bare "Trace: <path>" line.
    const std::string box = trace->NamedBoxSerial(serialNumber) ? Shown(serialNumber) : std::string();
    // Flushed so that this is the last line on standard error, after everything the pass printed.
    streams.err << TraceWentLine(box, options.trace) << '\n' << std::flush;
}

// --log-dir: a folder that the device logs cannot go to is refused before
// any box is touched; the saves open it again, the same safe way.
std::string LogFolderRefusal(const CommandLineOptions& options) {
    // Without --log-dir there is nothing to refuse. With it, a returned empty string means the
    // folder opened; a non-empty one names both folder and reason, for example "Cannot use the log
    // folder missing: ...".
    if (options.logDir.empty()) return {};
    std::wstring reason;
    if (platform::WritableFolder::Open(platform::PathFromText(platform::FromUtf8(options.logDir)), &reason)) return {};
    return "Cannot use the log folder " + options.logDir + ": " + platform::ToUtf8(reason);
}

// The device logs of the terminal modes go to --log-dir while they run.
class ScopedLogFolder {
public:
    // The folder is set only when one was given, and the destructor clears it again, so a later
    // mode in the same process falls back to the default folder. Copying is deleted so that the
    // reset runs exactly once.
    explicit ScopedLogFolder(const std::string& folder) : m_set(!folder.empty()) {
        if (m_set) SetLogFileFolder(platform::PathFromText(platform::FromUtf8(folder)));
    }
    ~ScopedLogFolder() {
        if (m_set) SetLogFileFolder({});
    }
    ScopedLogFolder(const ScopedLogFolder&) = delete;
    ScopedLogFolder& operator=(const ScopedLogFolder&) = delete;

private:
    bool m_set;
};

// The single pass's box as its events name it; none before the pass found one.
std::optional<EventBox> EventBoxOfDevice(const std::shared_ptr<CDevice>& box) {
    // Serial and port both pass through Shown, the same escaped form the terminal prints.
    if (!box) return std::nullopt;
    return EventBox{Shown(box->GetSerialNumber()), Shown(box->GetBoxIdentity().port)};
}

// The single pass's outcome event, once its log is saved.
void SayCliOutcome(EventStream& events, const PassEvents& passEvents, const TerminalFrontEnd& frontEnd,
                   const std::string& selectedSerial) {
    // Starts from the record the pass events built. It then overwrites serial, port and log file
    // with what the front end ended with.
    BoxPassRecord record = passEvents.Record();
    const std::optional<EventBox> named = EventBoxOfDevice(frontEnd.Box());
    if (named) {
        record.serial = named->serial;
        record.port = named->port;
    }
    record.logFile = frontEnd.LogFile();
    // Only a box that was found but could not be opened gets the open failure's reason and next
    // step.
    if (record.result == BoxPassRecord::Result::NotOpened && frontEnd.Box()) {
        record.failureReason = OpenFailureReason(*frontEnd.Box());
        record.nextStep = OpenFailureNextStep(*frontEnd.Box());
    }
    // When no box was found, the reason names the --serial number if one was given and replaces
    // any earlier reason. The final argument tells EmitOutcome whether a box is named.
    if (!named) {
        // No box was found: the outcome names none.
        record.failureReason = selectedSerial.empty()
                                   ? std::string("no ZEMK R4 B box on the USB bus")
                                   : "no ZEMK R4 B box with serial number " + selectedSerial + " on the USB bus";
        record.nextStep = "connect the box and try again";
    }
    EmitOutcome(events, record, named.has_value());
}

int CliMode(const CommandLineOptions& options, const ToolStreams& streams, const ToolHooks& hooks,
            platform::StopSource* signals, platform::TraceFile* trace, EventStream* events) {
    // The log folder stays set for every branch below, including the station and several-box runs,
    // and is cleared when CliMode returns.
    const ScopedLogFolder logFolder(options.logDir);
    SystemSleepGuard systemGuard;
    // A hook's sleep guard replaces the system one. systemGuard is built either way but is then
    // left unused.
    IPassSleepGuard& guard = hooks.sleepGuard != nullptr ? *hooks.sleepGuard : systemGuard;
    // --watch is checked before several boxes, and both return before any single-box front end is
    // built.
    if (options.watch) return StationMode(options, streams, guard, signals, events);
    if (options.SeveralBoxes()) {
        return RunSeveralBoxes(
            FleetOptionsOf(options),
            FleetOutput{streams.out, streams.err, streams.outIsTerminal, {}, platform::StopWay::CtrlC, events}, signals,
            guard);
    }
    // Observers are added in this order, so the sleep guard and the signal hold hear each report
    // before the pass events and the hook's observer, as ToolHooks promises.
    TerminalFrontEnd frontEnd(streams.out, streams.err, streams.outIsTerminal);
    PassSleepGuard sleepGuard(guard, frontEnd.Remarks());
    // Each signal the hold keeps during the pass is passed to the front end, which prints it on
    // standard error in order with the pass's texts.
    PassSignalHold signalHold(signals, [&frontEnd](int signal) { frontEnd.NoteHeldSignal(signal); });
    frontEnd.AddPassObserver(&sleepGuard);
    frontEnd.AddPassObserver(&signalHold);
    std::optional<PassEvents> passEvents;
    if (events != nullptr) {
        // The pass events ask the front end for its box at each event, because the box becomes
        // known only after the pass has found it.
        passEvents.emplace(*events, [&frontEnd] { return EventBoxOfDevice(frontEnd.Box()); });
        frontEnd.AddPassObserver(&*passEvents);
    }
    if (hooks.passObserver != nullptr) frontEnd.AddPassObserver(hooks.passObserver);
    frontEnd.SetSelectedSerial(options.serial);
    UpdatePassOptions passOptions;
    passOptions.recoverLoader = options.recover;
    frontEnd.SetPassOptions(passOptions);
    const int status = frontEnd.Run();
    // Runs after Run, once the log is saved, so that the outcome can carry the log file.
    // passEvents is always set when events is non-null.
    if (events != nullptr) SayCliOutcome(*events, *passEvents, frontEnd, options.serial);
    SayWhereTraceWent(options, streams, trace);
    return status;
}

int DoctorMode(const CommandLineOptions& options, const ToolStreams& streams, const ToolHooks& hooks,
               EventStream* events, size_t* boxes) {
    SystemSleepGuard systemGuard;
    std::unique_ptr<platform::DoctorProbe> ownProbe;
    // Uses the hook's probe if one is given. Otherwise it makes the platform's probe for the
    // tool's vendor and product ids, and ownProbe keeps that probe alive until RunDoctor has
    // returned.
    platform::DoctorProbe* probe = hooks.doctorProbe;
    if (probe == nullptr) {
        ownProbe = platform::MakeDoctorProbe(kMakerVendorId, kTargetProductId);
        probe = ownProbe.get();
    }
    DoctorOptions doctor;
    doctor.logDir = options.logDir;
    doctor.simulatedBus = options.simulate;
    doctor.sleepGuard = hooks.sleepGuard != nullptr ? hooks.sleepGuard : &systemGuard;
    doctor.probe = probe;
    doctor.program = hooks.program;
    // boxes receives how many boxes the doctor looked at, for the run-ended count.
    return RunDoctor(streams.out, streams.err, doctor, options.serial, events, boxes);
}

// The mode's name in run-started.
const char* EventModeName(const CommandLineOptions& options) {
    // Checked in the same order as runMode, so with both --list and --status the event says
    // "list".
    if (options.list) return "list";
    if (options.status) return "status";
    if (options.doctor) return "doctor";
    if (options.watch) return "watch";
    return options.SeveralBoxes() ? "several boxes" : "cli";
}

}  // namespace

// Copies only the fields that the several-box modes take. The log folder reaches them through
// ScopedLogFolder, not through these options.
FleetOptions FleetOptionsOf(const CommandLineOptions& options) {
    FleetOptions fleet;
    fleet.serials = options.serials;
    fleet.trace = options.trace;
    fleet.report = options.report;
    fleet.skipCurrent = options.skipCurrent;
    fleet.recoverLoader = options.recover;
    return fleet;
}

int ToolMain(int argc, char** argv, const ToolStreams& streams, const DialogRunner& runDialog, const ToolHooks& hooks) {
    ProgramModes modes;
    modes.program = hooks.program;
    // A non-empty returned text refuses the launch before any mode runs; the tests show status 2
    // with the text on standard error. A dialog request in a build without a dialog is refused
    // before the log folder is checked.
    modes.refuse = [&runDialog](const CommandLineOptions& options) {
        const bool terminalMode =
            options.cli || options.list || options.status || options.doctor || !options.identify.empty();
        if (!terminalMode && !runDialog) return std::string("this build has no dialog; use --cli");
        // --doctor reports a log folder that will not do as one of its findings.
        return options.doctor ? std::string() : LogFolderRefusal(options);
    };
    // Captured by reference: DoctorMode fills it, and the run-ended count reads it afterwards.
    size_t doctorBoxes = 0;  // the boxes --doctor looked at
    const auto runMode = [&](const LaunchedMode& launched, const ToolStreams& shown, EventStream* events) {
        const CommandLineOptions& options = launched.options;
        // The first matching flag wins: listing, status, doctor, identify, then --cli. Any other
        // command line opens the dialog with the --recover choice.
        if (options.list) return ListMode(options, shown, events);
        if (options.status) return ShowBoxStatus(shown.out, shown.err, options.serial, events);
        if (options.doctor) return DoctorMode(options, shown, hooks, events, &doctorBoxes);
        if (!options.identify.empty()) {
            return IdentifyBox(options.identify, shown.out, shown.err, shown.input, launched.stopRequest);
        }
        if (options.cli) return CliMode(options, shown, hooks, launched.signals, launched.trace, events);
        UpdatePassOptions passOptions;
        passOptions.recoverLoader = options.recover;
        return runDialog(launched.argc, launched.argv, passOptions);
    };
    modes.run = [&](const LaunchedMode& launched) {
        // Without --json, the mode writes to the caller's own streams and emits no events.
        if (!launched.options.json) return runMode(launched, streams, nullptr);
        // --json: standard output is the events' alone; the text a mode
        // shows goes to standard error, as lines (no table redrawn there).
        EventStream events(streams.out);
        // Both out and err go to standard error. outIsTerminal is false, so progress is printed as
        // lines rather than redrawn.
        const ToolStreams shown{streams.err, streams.err, false, streams.input, streams.stopWay};
        EmitRunStarted(events, EventModeName(launched.options));
        const int status = runMode(launched, shown, &events);
        // The box count adds box-status events (from --status), box-listed events (from --list)
        // and the doctor's boxes. For example, --list on a bus with two boxes gives 2 + 0 + 0.
        EmitRunEnded(events, status, events.Count("box-status") + events.Count("box-listed") + doctorBoxes);
        // Finish runs after run-ended, so run-ended is the stream's last event.
        events.Finish();
        return status;
    };
    return LaunchProgram(argc, argv, streams, modes, LaunchHooks{hooks.traceClock});
}
