/*
 * Simulates one box on the bus. Each report the tool writes goes through HandleOutputReport, which
 * runs due timed events, checks length and report ID, matches the fault script, dispatches to the
 * microcontroller, flash or short-command model, and hands the answers to the attached port at
 * once or later. Departures (a reset, a LOAD run, a scripted pull, an unplug) go through LeaveBus,
 * which drops transfers in progress and bumps an epoch so late answers from before are discarded;
 * returns are scheduled on the timeline and cancelled through a pull count. All mutable state sits
 * in State behind one mutex.
 */
#include "sim/SimBox.h"

#include <algorithm>

#include "device/DeviceIds.h"
#include "sim/BoxRequest.h"
#include "sim/BoxTimeline.h"
#include "sim/FaultScript.h"
#include "sim/McuPrograms.h"
#include "sim/ShortCommands.h"
#include "sim/SpiFlash.h"
#include "sim/TraceReplay.h"

namespace sim {

namespace {

// Zero vendor or product IDs mean none was given and take the defaults.
BoxConfig Completed(BoxConfig config) {
    if (config.vendorId == 0) config.vendorId = kMakerVendorId;
    if (config.productId == 0) config.productId = kTargetProductId;
    return config;
}

Mode Other(Mode mode) { return mode == Mode::MainProgram ? Mode::Loader : Mode::MainProgram; }

const char* NameOf(Mode mode) { return mode == Mode::MainProgram ? "main program" : "loader"; }

// What the loader serves; the main program serves every command the box knows.
bool LoaderServes(uint8_t code) { return code == kCodeVer || code == kCodeLoad; }

// True for the ten command codes the main program serves; any other code is refused before
// reaching a handler.
bool Known(uint8_t code) {
    switch (code) {
        case kCodeIicr:
        case kCodeIicw:
        case kCodeGpiow:
        case kCodeGpior:
        case kCodeSpiw:
        case kCodeSpir:
        case kCodeLoad:
        case kCodeReset:
        case kCodeVer:
        case kCodeFlw2:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct SimBox::State {
    explicit State(BoxConfig boxConfig)
        : config(Completed(std::move(boxConfig))),
          mcu(config.mode, config.mainVersion, config.loaderVersion),
          flash(config.flashSize) {}

    // Everything below `config` is guarded by `mutex`. Lock order: `mutex`,
    // then the clock's Mutex() (taken by the port and the timeline).
    const BoxConfig config;
    mutable std::mutex mutex;
    BoxPort* port = nullptr;
    bool onBus = !StartsOffTheBus(config);  // a scripted arrival first: not yet plugged in
    bool unplugged = false;                 // left the bus for good
    uint64_t pulls = 0;  // scripted departures so far: a restart's return due from before one is dropped
    // Set once the presence script is scheduled, so a later port attach does not schedule it
    // again.
    bool presenceScripted = false;
    uint64_t epoch = 0;  // departures so far: answers due from before one are dropped
    ShortCommands shortCommands;
    McuPrograms mcu;
    SpiFlash flash;
    FaultScript faults;
    // Copies of every report that reached dispatch or replay, refused ones included, but not
    // writes a fault made fail.
    std::vector<std::vector<uint8_t>> received;
    // Human-readable lines in order, returned by Protocol.
    std::vector<std::string> protocol;
    std::unique_ptr<TraceReplay> replay;  // a replaying box
    BoxTimeline timeline;                 // last: destroyed (joined) first, while the rest still exists

    void Note(std::string line) { protocol.push_back(std::move(line)); }
    void Deliver(const std::vector<std::vector<uint8_t>>& reports, std::optional<uint32_t> lateMs);
    void LeaveBus();
    void Depart(Mode next, const FiredFaults& fired, const std::string& why);
    Outcome Dispatch(const Request& request, bool crcFault, bool apply);
    Outcome Version(const Request& request);
    bool Replay(const uint8_t* report, size_t length);
    void SchedulePresenceChanges();
};

// The recorded box: answers, failed writes and departures as the trace has
// them; the first request that differs stops it for good (the write fails
// and the box leaves the bus), so the tool's pass ends at once.
bool SimBox::State::Replay(const uint8_t* report, size_t length) {
    // Take compares the written report with the trace's next step; a non-empty difference means
    // the tool left the trace.
    ReplayStep step = replay->Take(report, length);
    if (!step.difference.empty()) {
        if (!unplugged) Note("replay stopped: " + step.difference);
        unplugged = true;
        LeaveBus();
        return false;
    }
    // A write the trace records as failed is not added to the received reports.
    if (!step.written) {
        Note("write failed, as recorded");
        if (step.departs) {
            Note("left the bus for good, as recorded");
            unplugged = true;
            LeaveBus();
        }
        return false;
    }
    received.emplace_back(report, report + length);
    for (ReplayAnswer& answer : step.answers) {
        std::vector<std::vector<uint8_t>> reports{std::move(answer.report)};
        std::optional<uint32_t> lateMs;
        // The recorded delay is clamped to 32 bits; zero delivers at once.
        if (answer.delayMs > 0) lateMs = static_cast<uint32_t>(std::min<uint64_t>(answer.delayMs, UINT32_MAX));
        Deliver(reports, lateMs);
    }
    if (step.departs) {
        LeaveBus();
        if (!step.returnAfterMs) {
            Note("left the bus; does not come back, as recorded");
            return true;
        }
        const uint32_t delayMs = static_cast<uint32_t>(std::min<uint64_t>(*step.returnAfterMs, UINT32_MAX));
        Note("left the bus; back in " + std::to_string(delayMs) + " ms, as recorded");
        // Only an unplug for good cancels this return; it restores the bus without restarting the
        // microcontroller.
        timeline.Schedule(delayMs, [this] {
            std::lock_guard<std::mutex> lock(mutex);
            if (unplugged) return;
            onBus = true;
            Note("back on the bus");
            if (port != nullptr) port->ReturnToBus();
        });
    }
    return true;
}

// Each scripted change is scheduled for its own time. A pull while restarting and an arrival both
// bump `pulls`, which cancels any return Depart still has pending.
void SimBox::State::SchedulePresenceChanges() {
    for (const PresenceChange& change : config.presenceChanges) {
        timeline.Schedule(change.atMs, [this, change] {
            std::lock_guard<std::mutex> lock(mutex);
            if (unplugged) return;
            // Example: a box reset with a 3000 ms return and pulled out at 1000 ms bumps `pulls`,
            // so at 3000 ms the return sees a stale pullsBefore and the box stays off.
            if (!change.arrives) {
                if (!onBus) {
                    ++pulls;  // off the bus for a restart: it does not come back from it
                    Note("pulled out while restarting (scripted, " + std::to_string(change.atMs) + " ms)");
                    return;
                }
                ++pulls;
                Note("pulled out (scripted, " + std::to_string(change.atMs) + " ms)");
                LeaveBus();
                return;
            }
            // An arrival while on the bus changes nothing; one while off brings the box back in
            // the mode it already had.
            if (onBus) return;
            ++pulls;  // plugged in: a restart's return due from before does not come too
            onBus = true;
            Note(std::string("plugged in (scripted, ") + std::to_string(change.atMs) + " ms) running the " +
                 NameOf(mcu.RunningMode()) + " " + std::to_string(mcu.RunningVersion()));
            if (port != nullptr) port->ReturnToBus();
        });
    }
}

// The earliest scripted change decides: the box starts off the bus only if that change is an
// arrival; on equal times the first listed wins, the comparison being strict.
bool StartsOffTheBus(const BoxConfig& config) {
    const PresenceChange* first = nullptr;
    for (const PresenceChange& change : config.presenceChanges) {
        if (first == nullptr || change.atMs < first->atMs) first = &change;
    }
    return first != nullptr && first->arrives;
}

// Without lateness the reports go to the port at once; late ones are copied into the event and
// dropped if the box has left the bus or departed since, as `epoch` tells.
void SimBox::State::Deliver(const std::vector<std::vector<uint8_t>>& reports, std::optional<uint32_t> lateMs) {
    if (reports.empty()) return;
    if (!lateMs) {
        if (port != nullptr) {
            for (const auto& report : reports) port->DeliverInputReport(report.data(), report.size());
        }
        return;
    }
    const uint64_t sentIn = epoch;
    timeline.Schedule(*lateMs, [this, reports, sentIn] {
        std::lock_guard<std::mutex> lock(mutex);
        if (!onBus || epoch != sentIn) {
            Note("late answer dropped: the box has restarted since");
            return;
        }
        if (port != nullptr) {
            for (const auto& report : reports) port->DeliverInputReport(report.data(), report.size());
        }
    });
}

// Does nothing when already off, so each departure moves the epoch once; transfers in progress in
// the microcontroller and the flash are lost.
void SimBox::State::LeaveBus() {
    if (!onBus) return;
    onBus = false;
    ++epoch;
    mcu.Abandon();
    flash.Abandon();
    if (port != nullptr) port->LeaveBus();
}

// Return mode and delay are fixed now: wrongmode swaps the mode, a scripted return delay overrides
// config.departureMs, and the pull count taken before leaving lets a later pull or arrival cancel
// the return.
void SimBox::State::Depart(Mode next, const FiredFaults& fired, const std::string& why) {
    const Mode comesBackAs = fired.returnWrongMode ? Other(next) : next;
    const uint64_t pullsBefore = pulls;
    const uint32_t delayMs = fired.returnAfterMs.value_or(config.departureMs);
    LeaveBus();
    if (fired.noReturn) {
        Note("left the bus (" + why + "); does not come back");
        return;
    }
    Note("left the bus (" + why + "); back in " + std::to_string(delayMs) + " ms running the " + NameOf(comesBackAs));
    timeline.Schedule(delayMs, [this, comesBackAs, pullsBefore] {
        std::lock_guard<std::mutex> lock(mutex);
        if (unplugged || pulls != pullsBefore) return;
        mcu.Start(comesBackAs);
        onBus = true;
        Note(std::string("back on the bus running the ") + NameOf(comesBackAs) + " " +
             std::to_string(mcu.RunningVersion()));
        if (port != nullptr) port->ReturnToBus();
    });
}

// The running program's version goes in from byte 3, so VER reports the loader's version while the
// loader runs.
Outcome SimBox::State::Version(const Request& request) {
    std::vector<uint8_t> answer = request.Echo(config.inputReportLength);
    PutU32(answer, 3, mcu.RunningVersion());
    return Outcome::Answer(std::move(answer));
}

// `apply` false: the request is checked and answered as usual, but what it
// would change stays as it was (a LOAD step, a short command's write, a
// restart); an FLW2 packet still enters the block's count and CRC but
// programs nothing, and a block start erases nothing.
Outcome SimBox::State::Dispatch(const Request& request, bool crcFault, bool apply) {
    // Unknown codes are refused before the mode check; under the loader only VER and LOAD get
    // through.
    const uint8_t code = request.Code();
    if (!Known(code)) return Outcome::Refused("unknown command code");
    if (mcu.RunningMode() == Mode::Loader && !LoaderServes(code)) return Outcome::Refused("not served by the loader");
    switch (code) {
        case kCodeVer:
            return Version(request);
        case kCodeLoad: {
            if (apply) return mcu.HandleLoad(request, config.inputReportLength, crcFault);
            // Runs the step on a copy that is then discarded, so answers and refusals are as usual
            // but no transfer state changes; a run step's departure is dropped as well.
            McuPrograms unchanged = mcu;
            Outcome outcome = unchanged.HandleLoad(request, config.inputReportLength, crcFault);
            outcome.departure.reset();
            return outcome;
        }
        case kCodeFlw2:
            return flash.HandleFlw2(request, config.inputReportLength, crcFault, apply);
        case kCodeReset: {
            // When applied it always departs and comes back running the main program, whichever
            // ran before.
            Outcome outcome = Outcome::Silent();  // a reset is never answered
            if (apply) outcome.departure = Mode::MainProgram;
            return outcome;
        }
        default: {
            if (apply) return shortCommands.Handle(request, config.inputReportLength);
            // The same copy-and-discard as LOAD: reads answer the real values and writes change
            // nothing.
            ShortCommands unchanged = shortCommands;
            return unchanged.Handle(request, config.inputReportLength);
        }
    }
}

// A configured trace makes this a replaying box; its writes then go to Replay instead of the fault
// script and dispatch.
SimBox::SimBox(BoxConfig config) : m_state(std::make_unique<State>(std::move(config))) {
    if (m_state->config.replay) m_state->replay = std::make_unique<TraceReplay>(m_state->config.replay);
}

SimBox::~SimBox() = default;

const BoxConfig& SimBox::Config() const { return m_state->config; }

// The presence script is scheduled at the first non-null port only; detaching or attaching again
// does not repeat it.
void SimBox::AttachPort(BoxPort* port) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->port = port;
    // The script starts once the box has its port: every change reaches it.
    if (port != nullptr && !m_state->presenceScripted) {
        m_state->presenceScripted = true;
        m_state->SchedulePresenceChanges();
    }
}

// Runs timed events that have fallen due; called without the lock, since each event takes `mutex`
// itself.
void SimBox::RunDueEvents() const { m_state->timeline.RunDue(); }

bool SimBox::HandleOutputReport(const uint8_t* report, size_t length) {
    State& s = *m_state;
    // Due events run first and outside the lock, so a return or presence change falling due now is
    // seen by the onBus check.
    s.timeline.RunDue();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Off the bus the write just fails, without a protocol line.
    if (!s.onBus) return false;
    if (length != s.config.outputReportLength || report == nullptr) {
        s.Note("refused: a write of " + std::to_string(length) + " bytes (the output report has " +
               std::to_string(s.config.outputReportLength) + ")");
        return false;
    }
    // A replaying box skips the report-ID check, the fault script and dispatch.
    if (s.replay) return s.Replay(report, length);
    const Request request(report, length);
    const std::string name = CommandName(request.Code());
    // The box has no numbered reports: a write with another report ID fails.
    if (request.ReportId() != 0) {
        s.Note("refused: report ID " + std::to_string(request.ReportId()));
        return false;
    }

    std::optional<uint32_t> block;
    if (request.Code() == kCodeFlw2) block = s.flash.BlockIndexOf(request);
    // FLW2 requests also match by block index; other commands pass no block.
    const FiredFaults fired = s.faults.Match(request.Code(), request.Stat(), block);
    for (const std::string& fault : fired.fired) s.Note("fault on " + name + ": " + fault);
    // A failed write returns before the report is recorded, so it does not count as received.
    if (fired.writeFailure) return false;
    // Marks the box gone for good, which also stops any pending return or scripted arrival.
    if (fired.unplug) {
        s.unplugged = true;
        s.LeaveBus();
        return false;
    }

    s.received.emplace_back(report, report + length);
    Outcome outcome = s.Dispatch(request, fired.crcError, !fired.notApplied);
    // A refused request is still a successful write: the box takes it and gives no answer.
    if (!outcome.refusal.empty()) {
        s.Note("refused " + name + " (step " + std::to_string(request.Stat()) + "): " + outcome.refusal);
        return true;
    }
    if (!outcome.step.empty()) s.Note(outcome.step);

    const size_t inputLength = s.config.inputReportLength;
    std::vector<std::vector<uint8_t>> reports;
    // Code-zero reports come first, all zeros but the sequence number in byte 2; e.g. zeros:2 on
    // an answered request gives three reports.
    for (uint32_t i = 0; i < fired.codeZeroReports; ++i) {
        std::vector<uint8_t> zero(inputLength, 0);
        PutU8(zero, 2, request.Sequence());
        reports.push_back(std::move(zero));
    }
    if (outcome.answer && !fired.noAnswer) {
        std::vector<uint8_t> answer = *outcome.answer;
        // unrouted replaces the answer with an empty report carrying the chosen code and the
        // sequence; otherwise code, sequence and payload faults patch the real answer, skipping
        // payload offsets past its end.
        if (fired.unroutedCode) {
            answer.assign(inputLength, 0);
            PutU8(answer, 1, *fired.unroutedCode);
            PutU8(answer, 2, request.Sequence());
        } else {
            if (fired.wrongCode) PutU8(answer, 1, *fired.wrongCode);
            if (fired.wrongSequence) PutU8(answer, 2, static_cast<uint8_t>(request.Sequence() + 1));
            for (const auto& [offset, value] : fired.payload) {
                if (offset < answer.size()) PutU8(answer, offset, value);
            }
        }
        reports.push_back(std::move(answer));
    }
    // Extras copy the unpatched answer, or the request's echo when there is none (a LOAD record, a
    // RESET); code 0 keeps the copied code. E.g. extra:2:7 appends two copies with code 7.
    for (const auto& [count, code] : fired.extraReports) {
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint8_t> extra = outcome.answer ? *outcome.answer : request.Echo(inputLength);
            if (code != 0) PutU8(extra, 1, code);
            reports.push_back(std::move(extra));
        }
    }
    // All reports share one lateness; with none they reach the port before the departure below
    // takes the box off the bus.
    s.Deliver(reports, fired.lateAnswerMs);

    // A late answer scheduled just above is dropped by this departure, since it moves the epoch.
    if (outcome.departure) s.Depart(*outcome.departure, fired, name);
    return true;
}

void SimBox::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults.Add(fault);
}

void SimBox::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults.Clear();
}

// Delivered only while on the bus with a port; otherwise dropped without a note.
void SimBox::SendUnsolicited(const uint8_t* report, size_t length) {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->onBus || m_state->port == nullptr) return;
    m_state->port->DeliverInputReport(report, length);
}

// Permanent: no pending return and no scripted arrival brings the box back afterwards.
void SimBox::Unplug() {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->unplugged = true;
    m_state->Note("unplugged");
    m_state->LeaveBus();
}

// The getters run due events first, so a scheduled return or presence change has taken effect
// before the value is read.
Mode SimBox::GetMode() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mcu.RunningMode();
}

bool SimBox::OnBus() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->onBus;
}

uint32_t SimBox::RunningVersion() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mcu.RunningVersion();
}

std::vector<uint8_t> SimBox::McuMainProgram() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mcu.MainProgram();
}

std::vector<uint8_t> SimBox::McuLoader() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mcu.Loader();
}

uint32_t SimBox::LoaderAddress() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mcu.LoaderAddress();
}

std::vector<uint8_t> SimBox::Flash(uint32_t address, uint32_t length) const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->flash.Read(address, length);
}

// Runs no due events before reading, unlike most getters.
size_t SimBox::FlashSize() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->flash.Size();
}

uint8_t SimBox::I2cRegister(uint8_t reg) const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->shortCommands.I2cRegister(reg);
}

void SimBox::SetI2cRegister(uint8_t reg, uint8_t value) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->shortCommands.SetI2cRegister(reg, value);
}

uint32_t SimBox::GpioDirection() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->shortCommands.gpioDirection;
}

uint32_t SimBox::GpioLevel() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->shortCommands.gpioLevel;
}

uint8_t SimBox::LedByte() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->shortCommands.ledByte;
}

void SimBox::SetLedByte(uint8_t value) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->shortCommands.ledByte = value;
}

// A copy taken under the lock, so later writes do not change it.
std::vector<std::vector<uint8_t>> SimBox::ReceivedReports() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->received;
}

void SimBox::ClearReceivedReports() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->received.clear();
}

// Empty when the box is not replaying.
std::string SimBox::ReplayDifference() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->replay ? m_state->replay->Difference() : std::string();
}

std::vector<std::string> SimBox::Protocol() const {
    RunDueEvents();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->protocol;
}

}  // namespace sim
