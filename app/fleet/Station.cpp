#include "app/fleet/Station.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

// A box on the bus that the station has seen: in its pass, or after it.
struct StationBox {
    ListedBox listed;
    size_t row = 0;
    bool passEnded = false;  // its pass has ended and been released (or never started)
};

class Station {
public:
    Station(FleetRun& run, FleetStop& stop) : m_run(run), m_stop(stop) {}

    // Looks at the bus once: releases the passes that have ended, closes the
    // rows of boxes that left after their pass (the station then forgets
    // them, but for their rows), and starts a pass for each box that arrived.
    void Look();
    // The stop, said with the passes it waits for.
    void SayStop() const;
    // A second stop request (`why`): what the stop still waits for, box by
    // box. From the requesting thread.
    void SayStillWaiting(const std::string& why) const;
    bool SawAnyBox() const { return m_sawAny; }

private:
    void Arrive(const ListedBox& arrival, const std::vector<ListedBox>& present);

    FleetRun& m_run;
    FleetStop& m_stop;
    std::vector<StationBox> m_boxes;  // on the bus, or still in their pass
    bool m_sawAny = false;
};

void Station::Look() {
    const std::vector<ListedBox> present = m_run.ListChosenBoxes();

    // A pass that has ended gives back its thread, device and trace file now,
    // not at the stop: a station that runs all day holds only what is running.
    // Their rows have their results: the report is written again with them.
    const std::vector<size_t> ended = m_run.ReleaseEndedPasses();
    for (const size_t row : ended) {
        for (StationBox& box : m_boxes) {
            if (box.row == row) box.passEnded = true;
        }
    }
    if (!ended.empty()) m_run.RewriteReport();

    // A box whose pass has ended and that is no longer listed has left: its
    // row closes. One still in its pass is the pass's to wait for.
    std::erase_if(m_boxes, [&](const StationBox& box) {
        const bool listed =
            std::any_of(present.begin(), present.end(), [&](const ListedBox& now) { return SameBox(now, box.listed); });
        if (!box.passEnded || listed) return false;
        m_run.BoxLeft(box.row);
        return true;
    });

    // Every box not yet known is an arrival.
    for (const ListedBox& arrival : present) {
        const bool known = std::any_of(m_boxes.begin(), m_boxes.end(),
                                       [&](const StationBox& box) { return SameBox(box.listed, arrival); });
        if (!known) Arrive(arrival, present);
    }
}

void Station::Arrive(const ListedBox& arrival, const std::vector<ListedBox>& present) {
    m_sawAny = true;
    StationBox& box = m_boxes.emplace_back();
    box.listed = arrival;
    box.row = m_run.AddBox(arrival, present);
    if (m_run.Refused(box.row)) {
        box.passEnded = true;
        m_run.BoxLine(box.row,
                      "Refused: another box on the bus has the same serial number and no port tells them apart; it "
                      "is not updated.");
        m_run.RewriteReport();
        return;
    }
    std::wstring reason;
    std::unique_ptr<BoxPassJob> job = m_run.PrepareJob(box.row, arrival, reason, box.row + 1);
    if (!job) {
        box.passEnded = true;
        m_run.BoxLine(box.row, "Not updated: " + platform::ToUtf8(reason));
        m_run.Board().Update(box.row, [](BoxPassRecord& record) {
            record.result = BoxPassRecord::Result::NotOpened;
            record.state = "not updated: its trace file could not be created";
        });
        m_run.SayOutcome(box.row);
        m_run.RewriteReport();
        return;
    }
    if (!m_run.StartPass(std::move(job))) {
        box.passEnded = true;
        m_run.RewriteReport();
    }
}

void Station::SayStop() const {
    const std::vector<std::string> waitingFor = m_run.ChangingBoxes();
    std::string line = m_stop.Why().empty() ? std::string("Stopped") : m_stop.Why();
    line += ": no new updates start; boxes not yet being changed are left as they are.";
    if (!waitingFor.empty()) {
        line += " Waiting for the update" + std::string(waitingFor.size() > 1 ? "s" : "") + " in progress of";
        for (size_t i = 0; i < waitingFor.size(); ++i) line += (i == 0 ? " " : ", ") + waitingFor[i];
        line += " to end.";
    }
    m_run.Line(line);
}

void Station::SayStillWaiting(const std::string& why) const {
    std::string waits;
    size_t unchanged = 0;
    for (const BoxPassRecord& record : m_run.Board().Records()) {
        if (record.result != BoxPassRecord::Result::Pending) continue;
        if (!record.changing) {
            ++unchanged;
            continue;
        }
        // A wait for the box says what it waits for; otherwise the box is being written.
        const bool waiting = record.state.rfind("waiting", 0) == 0;
        waits += (waits.empty() ? "" : ", ") + record.Name() + " (" +
                 (record.stage.empty() ? std::string("starting") : record.stage) + ", " +
                 (waiting ? record.state : std::string("inside its update")) +
                 "; pulling it now leaves it half-written)";
    }
    if (unchanged > 0) {
        waits += (waits.empty() ? "" : "; and for ") + std::to_string(unchanged) +
                 (unchanged == 1 ? " pass that ends before it changes its box"
                                 : " passes that end before they change their box");
    }
    std::string line = why + ": the stop is under way; ";
    line += waits.empty() ? "no box is being updated now, the station is ending." : "still waiting for " + waits + ".";
    m_run.Line(line);
}

// What the first line says stops the station: only a way that reaches it
// where it runs. A station with no stop the person can give says none rather
// than one that would not work.
std::string StopWayText(platform::StopWay way) {
    switch (way) {
        case platform::StopWay::CtrlC:
            return " Ctrl+C stops.";
        case platform::StopWay::Signal:
            return " SIGTERM stops.";
        case platform::StopWay::None:
            break;
    }
    return std::string();
}

// The station's answer to stop requests after the first, for as long as it lives.
class RepeatedStops {
public:
    RepeatedStops(FleetStop& stop, const Station& station) : m_stop(stop) {
        // The second says what the stop waits for; later ones are held without a word.
        m_stop.OnRepeat([&station](const std::string& why, int number) {
            if (number == 2) station.SayStillWaiting(why);
        });
    }
    ~RepeatedStops() { m_stop.OnRepeat({}); }
    RepeatedStops(const RepeatedStops&) = delete;
    RepeatedStops& operator=(const RepeatedStops&) = delete;

private:
    FleetStop& m_stop;
};

}  // namespace

int RunStation(const FleetOptions& options, const FleetOutput& output, FleetStop& stop, IPassSleepGuard& sleepGuard,
               const std::function<void(const FleetRun&)>& afterLook) {
    FleetRun run(options, output, stop, sleepGuard);
    // The report exists before any box is touched, and is written again as
    // each box's row gets its result: a station that dies keeps its record.
    std::string reportError;
    if (!run.OpenReport(reportError)) {
        run.Remarks() << kToolProgram << ": " << reportError << "\n" << std::flush;
        return kExitUsage;
    }
    run.Board().ShowStationEvents();
    run.Line("Waiting for ZEMK R4 B boxes; each one is updated as soon as it is on the bus." +
             StopWayText(output.stopWay));
    run.Begin();

    Station station(run, stop);
    const RepeatedStops repeatedStops(stop, station);
    platform::Clock& clock = platform::CurrentClock();
    while (!stop.Requested()) {
        station.Look();
        if (afterLook) afterLook(run);
        std::unique_lock<std::mutex> lock(clock.Mutex());
        clock.Wait(
            lock, [&] { return stop.Requested(); }, kArrivalPollMs);
    }

    // Stopped: the passes not yet changing their box end by themselves; the
    // others are waited for, by name.
    station.SayStop();
    run.EndPasses();
    if (!station.SawAnyBox()) {
        run.Remarks() << "No ZEMK R4 B box came onto the USB bus before the stop.\n" << std::flush;
        return kExitDeviceNotDetected;
    }
    return run.Conclude();
}
