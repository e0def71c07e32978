#include "app/fleet/Station.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace {

// A box the station has seen and not yet seen leave after its pass.
struct StationBox {
    ListedBox listed;
    size_t row = 0;
    bool passEnded = false;  // guarded by the clock's Mutex()
    bool gone = false;       // left the bus after its pass: its row is closed
};

class Station {
public:
    Station(FleetRun& run, FleetStop& stop) : m_run(run), m_stop(stop) {}

    // Looks at the bus once: closes the rows of boxes that left after their
    // pass, and starts a pass for each box that arrived.
    void Look();
    // The stop, said with the passes it waits for.
    void SayStop() const;
    bool SawAnyBox() const { return !m_seen.empty(); }

private:
    void Arrive(const ListedBox& arrival, const std::vector<ListedBox>& present);

    FleetRun& m_run;
    FleetStop& m_stop;
    std::list<StationBox> m_seen;  // stable: each pass's thread holds its own entry
};

void Station::Look() {
    const std::vector<ListedBox> present = m_run.ListChosenBoxes();
    platform::Clock& clock = platform::CurrentClock();

    // A box whose pass has ended and that is no longer listed has left: its
    // row closes. One still in its pass is the pass's to wait for.
    for (StationBox& box : m_seen) {
        if (box.gone) continue;
        bool passOver = false;
        {
            std::lock_guard<std::mutex> lock(clock.Mutex());
            passOver = box.passEnded;
        }
        const bool listed =
            std::any_of(present.begin(), present.end(), [&](const ListedBox& now) { return SameBox(now, box.listed); });
        if (passOver && !listed) {
            box.gone = true;
            m_run.Board().Leave(box.row);
        }
    }

    // Every box not yet known is an arrival.
    for (const ListedBox& arrival : present) {
        const bool known = std::any_of(m_seen.begin(), m_seen.end(), [&](const StationBox& box) {
            return !box.gone && SameBox(box.listed, arrival);
        });
        if (!known) Arrive(arrival, present);
    }
}

void Station::Arrive(const ListedBox& arrival, const std::vector<ListedBox>& present) {
    StationBox& box = m_seen.emplace_back();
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
    std::unique_ptr<BoxPassJob> job = m_run.PrepareJob(box.row, arrival, reason);
    if (!job) {
        box.passEnded = true;
        m_run.BoxLine(box.row, "Not updated: " + platform::ToUtf8(reason));
        m_run.Board().Update(box.row, [](BoxPassRecord& record) {
            record.result = BoxPassRecord::Result::NotOpened;
            record.state = "not updated: its trace file could not be created";
        });
        m_run.RewriteReport();
        return;
    }
    const bool started = m_run.StartPass(std::move(job), [this, &box] {
        m_run.RewriteReport();
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        box.passEnded = true;
    });
    if (!started) {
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

}  // namespace

int RunStation(const FleetOptions& options, const FleetOutput& output, FleetStop& stop, IPassSleepGuard& sleepGuard) {
    FleetRun run(options, output, stop, sleepGuard);
    // The report exists before any box is touched, and is written again as
    // each box's row gets its result: a station that dies keeps its record.
    std::string reportError;
    if (!run.OpenReport(reportError)) {
        output.err << kToolProgram << ": " << reportError << "\n";
        return kExitUsage;
    }
    run.Line("Waiting for ZEMK R4 B boxes; each one is updated as soon as it is on the bus. Ctrl+C stops.");
    run.Begin();

    Station station(run, stop);
    platform::Clock& clock = platform::CurrentClock();
    while (!stop.Requested()) {
        station.Look();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        clock.Wait(
            lock, [&] { return stop.Requested(); }, kArrivalPollMs);
    }

    // Stopped: the passes not yet changing their box end by themselves; the
    // others are waited for, by name.
    station.SayStop();
    run.EndPasses();
    if (!station.SawAnyBox()) {
        output.err << "No ZEMK R4 B box came onto the USB bus before the stop.\n";
        return kExitDeviceNotDetected;
    }
    return run.Conclude();
}
