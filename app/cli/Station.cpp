/*
 * Runs a station. Until a stop is requested it polls the bus, starts one pass thread for each
 * newly seen box, and closes the row of each box that has left after its pass; then it waits for
 * the passes still running and sums up. StationStop carries the stop flag and its first reason; it
 * sets the flag under the clock's mutex and notifies, which wakes the arrival wait. The entries
 * live in a std::list, so the references each pass thread captures stay valid as more boxes
 * arrive. The exit status follows the same rules as the several-boxes run, except that seeing no
 * box at all gives kExitDeviceNotDetected.
 */
#include "app/cli/Station.h"

#include <algorithm>
#include <list>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/StatusTexts.h"
#include "app/ToolNames.h"
#include "app/cli/BoxBoard.h"
#include "app/cli/BoxPassRun.h"
#include "app/cli/LogSaveTurns.h"
#include "app/cli/PassProtection.h"
#include "app/cli/PassReportJson.h"
#include "app/cli/TerminalFrontEnd.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

void StationStop::Request(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(m_whyLock);
        // Only the first reason is kept; later requests still set the flag.
        if (m_why.empty()) m_why = why;
    }
    platform::Clock& clock = platform::CurrentClock();
    // The flag is set under the clock mutex before NotifyAll, so a waiter that has just checked
    // Requested cannot miss the wake.
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_requested.store(true);
    clock.NotifyAll();
}

std::string StationStop::Why() const {
    std::lock_guard<std::mutex> lock(m_whyLock);
    return m_why;
}

namespace {

// A box the station has seen and not yet seen leave after its pass.
struct StationBox {
    ListedBox listed;
    size_t index = 0;                 // its row
    std::unique_ptr<BoxPassJob> job;  // null: no pass (refused, no trace file)
    bool passEnded = false;           // guarded by the clock's Mutex()
    bool gone = false;                // left the bus after its pass: its row is closed
};

// The same physical box: by its identity where the bus tells it, else by path.
bool SameBox(const ListedBox& a, const ListedBox& b) {
    // Identity decides only when both sides know their box. When either side lacks it, a different
    // device path means a different box.
    if (a.info.box.IsKnown() && b.info.box.IsKnown()) return a.info.box.SameBox(b.info.box);
    return a.info.path == b.info.path;
}

std::vector<ListedBox> ListChosenBoxes(const CommandLineOptions& options) {
    std::vector<ListedBox> boxes = ListTargetBoxes();
    if (!options.serials.empty()) {
        const std::set<std::string> named(options.serials.begin(), options.serials.end());
        // A named serial that is not present simply never arrives; unlike the several-boxes run,
        // no absent record is made.
        std::erase_if(boxes, [&](const ListedBox& box) { return named.count(Shown(box.serialNumber)) == 0; });
    }
    return boxes;
}

}  // namespace

int RunStation(const CommandLineOptions& options, std::ostream& out, std::ostream& err, bool terminal,
               StationStop& stop, IPassSleepGuard& sleepGuard) {
    out << platform::ToUtf8(platform::Format(status_text::kTitleFormat, kReleaseMajor, kReleaseMinor, kReleasePatch))
        << '\n'
        << std::flush;
    BoxBoard board(out, terminal, {});
    board.Line(err, "Waiting for ZEMK R4 B boxes; each one is updated as soon as it is on the bus. Ctrl+C stops.");

    PassSleepGuard sleep(sleepGuard, err);
    sleep.OnPassStarted();
    LogSaveTurns saves;
    PassesEnded ended;
    std::list<StationBox> seen;  // stable: each pass's thread holds its own entry
    std::vector<std::thread> threads;
    size_t started = 0;
    board.Begin();

    platform::Clock& clock = platform::CurrentClock();
    while (!stop.Requested()) {
        const std::vector<ListedBox> present = ListChosenBoxes(options);

        // A box whose pass has ended and that is no longer listed has left:
        // its row closes. One still in its pass is the pass's to wait for.
        for (StationBox& box : seen) {
            // Closed rows are skipped. Their boxes can come back as new arrivals, because the
            // arrival check ignores gone entries.
            if (box.gone) continue;
            bool passOver = false;
            {
                std::lock_guard<std::mutex> lock(clock.Mutex());
                // The pass thread writes passEnded under this same mutex.
                passOver = box.passEnded;
            }
            const bool listed = std::any_of(present.begin(), present.end(),
                                            [&](const ListedBox& now) { return SameBox(now, box.listed); });
            // A box still listed after its pass keeps its row and is not updated again. Only after
            // it leaves and comes back is it a new arrival.
            if (passOver && !listed) {
                box.gone = true;
                board.Leave(box.index);
            }
        }

        // Every box not yet known is an arrival.
        for (const ListedBox& arrival : present) {
            const bool known = std::any_of(seen.begin(), seen.end(), [&](const StationBox& box) {
                return !box.gone && SameBox(box.listed, arrival);
            });
            if (known) continue;
            BoxPassRecord record;
            record.serial = Shown(arrival.serialNumber);
            if (arrival.info.box.IsKnown()) record.port = Shown(arrival.info.box.port);
            record.devicePath = Shown(arrival.info.path);
            const size_t sameSerial =
                static_cast<size_t>(std::count_if(present.begin(), present.end(), [&](const ListedBox& other) {
                    return other.serialNumber == arrival.serialNumber;
                }));
            record.showPort = arrival.serialNumber.empty() || sameSerial > 1;
            // Refusal looks at every box present in this poll, so an arrival is also refused when
            // it cannot be told apart from an earlier box still listed. That earlier box keeps its
            // pass.
            const bool refused = std::any_of(present.begin(), present.end(), [&](const ListedBox& other) {
                return &other != &arrival && CannotTellApart(other, arrival);
            });
            if (refused) {
                record.result = BoxPassRecord::Result::Refused;
                record.state = "refused: another box cannot be told apart from it";
            }
            StationBox& box = seen.emplace_back();
            box.listed = arrival;
            // board.Add returns the row index that the later Update, BoxLine and Leave calls use.
            box.index = board.Add(std::move(record));
            if (refused) {
                // passEnded is set at once, so the row can close as soon as the box leaves.
                box.passEnded = true;
                board.BoxLine(box.index, err,
                              "Refused: another box on the bus has the same serial number and no port tells them "
                              "apart; it is not updated.");
                continue;
            }
            auto job = std::make_unique<BoxPassJob>();
            job->index = box.index;
            job->box = MakeBoxDevice(arrival);
            if (!options.trace.empty()) {
                std::wstring reason;
                job->trace = CreateBoxTrace(options.trace, arrival, reason);
                if (!job->trace) {
                    box.passEnded = true;
                    board.BoxLine(box.index, err, "Not updated: " + platform::ToUtf8(reason));
                    board.Update(box.index, [](BoxPassRecord& r) {
                        r.result = BoxPassRecord::Result::NotOpened;
                        r.state = "not updated: its trace file could not be created";
                    });
                    continue;
                }
                job->box->SetTraceSink(job->trace.get());
            }
            box.job = std::move(job);
            // The clock counts the thread before it starts; the catch takes the count back.
            clock.AddThread();
            try {
                // box is captured by reference, which the list keeps valid. passEnded is set under
                // the clock mutex after RunOneBox returns and before ended.One.
                threads.emplace_back([&box, &board, &err, &saves, &stop, &ended, &clock, &options] {
                    const platform::ClockThreadExit exit;
                    RunOneBox(*box.job, board, err, saves, stop.Flag(), options.force);
                    {
                        std::lock_guard<std::mutex> lock(clock.Mutex());
                        box.passEnded = true;
                    }
                    ended.One();
                });
                // started counts only the threads that began, so it matches the One calls that
                // WaitFor expects.
                ++started;
            } catch (...) {
                clock.RemoveThread();
                box.passEnded = true;
                board.BoxLine(box.index, err, "No thread could be started for this box's update.");
                board.Update(box.index, [](BoxPassRecord& r) { r.result = BoxPassRecord::Result::NotOpened; });
            }
        }

        std::unique_lock<std::mutex> lock(clock.Mutex());
        // Waits up to kArrivalPollMs, or until a stop is requested, and then polls the bus again.
        clock.Wait(
            lock, [&] { return stop.Requested(); }, kArrivalPollMs);
    }

    // Stopped: the passes not yet changing their box end by themselves; the
    // others are waited for, by name.
    std::vector<std::string> waitingFor;
    // Records marked changing are the passes that the stop does not end, and they are named in the
    // stop line. Boxes A and B give "Waiting for the updates in progress of A, B to end."
    for (const BoxPassRecord& record : board.Records()) {
        if (record.changing) waitingFor.push_back(record.Name());
    }
    std::string stopLine = stop.Why().empty() ? std::string("Stopped") : stop.Why();
    stopLine += ": no new updates start; boxes not yet being changed are left as they are.";
    if (!waitingFor.empty()) {
        stopLine += " Waiting for the update" + std::string(waitingFor.size() > 1 ? "s" : "") + " in progress of";
        for (size_t i = 0; i < waitingFor.size(); ++i) stopLine += (i == 0 ? " " : ", ") + waitingFor[i];
        stopLine += " to end.";
    }
    board.Line(err, stopLine);
    // Only started threads call One, so waiting for started returns once each of them has ended.
    ended.WaitFor(started);
    for (std::thread& thread : threads) thread.join();
    sleep.OnPassEnded();

    // The devices are closed and gone before their trace files close.
    for (StationBox& box : seen) {
        if (box.job) box.job->box.reset();
    }
    for (StationBox& box : seen) {
        std::wstring traceError;
        if (box.job && box.job->trace && !box.job->trace->Close(&traceError))
            err << kToolProgram << ": " << platform::ToUtf8(traceError) << "\n";
    }

    // This is checked after the threads and trace files are done. With no box seen there is no
    // row, so no summary is printed.
    if (seen.empty()) {
        err << "No ZEMK R4 B box came onto the USB bus before the stop.\n";
        return kExitDeviceNotDetected;
    }
    board.Summary();
    const std::vector<BoxPassRecord> final = board.Records();
    int status = kExitSucceeded;
    // Any record that is neither Succeeded nor UpToDate makes the status kExitStageFailed; this
    // includes refused boxes and those whose trace file could not be created.
    for (const BoxPassRecord& record : final) {
        const bool fine =
            record.result == BoxPassRecord::Result::Succeeded || record.result == BoxPassRecord::Result::UpToDate;
        if (!fine) status = kExitStageFailed;
    }
    if (!options.report.empty()) {
        std::wstring reason;
        if (!WritePassReport(platform::PathFromText(platform::FromUtf8(options.report)), final, &reason)) {
            err << kToolProgram << ": the report " << options.report
                << " could not be written: " << platform::ToUtf8(reason) << "\n";
            status = kExitStageFailed;
        }
    }
    return status;
}
