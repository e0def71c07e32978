/*
 * Runs one update pass per chosen box, all at once, each on its own thread, and turns their
 * outcomes into an exit status. The boxes found are filtered by --serial, and each gets a record;
 * a box is refused when another box cannot be told apart from it, and each named serial that was
 * not found gets a record of its own. Every trace file is created before any thread starts, and
 * the threads then share one BoxBoard, one LogSaveTurns and one RunStop flag. After every thread
 * has joined, the devices are released before their trace files close, and the summary and the
 * optional JSON report follow.
 */
#include "app/cli/SeveralBoxes.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "app/StatusTexts.h"
#include "app/ToolNames.h"
#include "app/UpdatePass.h"
#include "app/cli/BoxBoard.h"
#include "app/cli/BoxPassRun.h"
#include "app/cli/BoxTraceName.h"
#include "app/cli/LogSaveTurns.h"
#include "app/cli/OpenFailureReport.h"
#include "app/cli/PassProtection.h"
#include "app/cli/PassReportJson.h"
#include "app/cli/TerminalFrontEnd.h"
#include "device/DeviceIds.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Hid.h"
#include "platform/StopSource.h"
#include "platform/Text.h"
#include "platform/TraceFile.h"

namespace {

// The stop signals during the run: each is noted, raises `stopped`, and is
// otherwise held, so that the passes in their change window finish while the
// others end before they change their box.
class RunStop {
public:
    // With no stop source nothing is intercepted and Stopped stays false. The handler only raises
    // the flag and prints a line; each pass reads the flag and decides by itself whether to end.
    RunStop(platform::StopSource* signals, BoxBoard& board, std::ostream& err) : m_signals(signals) {
        if (m_signals == nullptr) return;
        m_signals->Intercept([this, &board, &err](int signal) {
            m_stopped.store(true);
            board.Line(err, std::string("Received ") + platform::StopSource::Name(signal) +
                                ": the updates in progress will finish; boxes not yet being changed are left as "
                                "they are.");
        });
    }
    // This object is destroyed at the end of the block in RunSeveralBoxes, after every thread has
    // joined, so the signals regain their usual effect only once no pass runs.
    ~RunStop() {
        if (m_signals != nullptr) m_signals->StopIntercepting();
    }
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // Each RunOneBox gets this by reference; the atomic lives as long as this object, which
    // outlives the threads.
    const std::atomic<bool>& Stopped() const { return m_stopped; }

private:
    platform::StopSource* m_signals;
    std::atomic<bool> m_stopped{false};
};

}  // namespace

int RunSeveralBoxes(const CommandLineOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                    platform::StopSource* signals, IPassSleepGuard& sleepGuard) {
    out << platform::ToUtf8(platform::Format(status_text::kTitleFormat, kReleaseMajor, kReleaseMinor, kReleasePatch))
        << '\n'
        << std::flush;

    // The boxes to update: all, or those named (as --list shows the serial).
    std::vector<ListedBox> boxes = ListTargetBoxes();
    // Holds the serials named with --serial that match no box, each once, in the order given. For
    // example, --serial A --serial B --serial A with only A present leaves {B}.
    std::vector<std::string> absent;
    if (!options.serials.empty()) {
        const std::set<std::string> named(options.serials.begin(), options.serials.end());
        std::set<std::string> seen;
        // Drops each box whose shown serial was not named, and notes in seen which named serials
        // matched.
        std::erase_if(boxes, [&](const ListedBox& box) {
            const std::string serial = Shown(box.serialNumber);
            if (named.count(serial) == 0) return true;
            seen.insert(serial);
            return false;
        });
        for (const std::string& serial : options.serials) {
            if (seen.count(serial) == 0 && std::find(absent.begin(), absent.end(), serial) == absent.end())
                absent.push_back(serial);
        }
    }
    // The run ends here only when no box is left at all. When some named boxes are found and some
    // are not, the run goes on, and the absent ones count as failed records.
    if (boxes.empty()) {
        if (options.serials.empty()) {
            err << "No ZEMK R4 B box was found on the USB bus. Connect the boxes and try again.\n";
        } else {
            err << "None of the ZEMK R4 B boxes named with --serial was found on the USB bus ('--list' shows the "
                   "boxes present).\n";
        }
        return kExitDeviceNotDetected;
    }

    std::vector<BoxPassRecord> records;
    // Pairwise check: both boxes of a pair that cannot be told apart are refused. With three such
    // boxes, all three are refused.
    std::vector<bool> refused(boxes.size(), false);
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (CannotTellApart(boxes[i], boxes[j])) refused[i] = refused[j] = true;
        }
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        BoxPassRecord record;
        record.serial = Shown(boxes[i].serialNumber);
        if (boxes[i].info.box.IsKnown()) record.port = Shown(boxes[i].info.box.port);
        record.devicePath = Shown(boxes[i].info.path);
        const size_t sameSerial =
            static_cast<size_t>(std::count_if(boxes.begin(), boxes.end(), [&](const ListedBox& other) {
                return other.serialNumber == boxes[i].serialNumber;
            }));
        // The port is shown when the serial is empty or shared. Two boxes with serial X both show
        // their port; a lone X does not.
        record.showPort = boxes[i].serialNumber.empty() || sameSerial > 1;
        if (refused[i]) {
            record.result = BoxPassRecord::Result::Refused;
            record.state = "refused: another box cannot be told apart from it";
        }
        // records[i] stays aligned with boxes[i]; job.index and the board rows rely on that. The
        // absent entries are appended after all the boxes.
        records.push_back(std::move(record));
    }
    for (const std::string& serial : absent) {
        BoxPassRecord record;
        record.serial = serial;
        record.result = BoxPassRecord::Result::Absent;
        record.state = "not on the bus";
        records.push_back(std::move(record));
    }

    // Every trace file exists before any box is touched.
    std::vector<BoxPassJob> jobs;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (refused[i]) continue;
        BoxPassJob job;
        job.index = i;
        job.box = MakeBoxDevice(boxes[i]);
        if (!options.trace.empty()) {
            std::wstring reason;
            job.trace = CreateBoxTrace(options.trace, boxes[i], reason);
            if (!job.trace) {
                err << kToolProgram << ": " << platform::ToUtf8(reason) << "\n";
                // A trace file that cannot be created ends the whole run with kExitUsage, before
                // any thread has started.
                return kExitUsage;
            }
            job.box->SetTraceSink(job.trace.get());
        }
        jobs.push_back(std::move(job));
    }

    BoxBoard board(out, terminal, std::move(records));
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (refused[i]) {
            board.Line(err, "[" + board.Records()[i].Name() +
                                "] Refused: another box on the bus has the same serial number and no port tells "
                                "them apart; neither is updated.");
        }
    }
    for (const std::string& serial : absent) {
        board.Line(err, "No ZEMK R4 B box with serial number " + serial + " was found on the USB bus.");
    }

    // The sleep guard is held once for the whole run, not per box, from here to OnPassEnded.
    PassSleepGuard sleep(sleepGuard, err);
    sleep.OnPassStarted();
    {
        // The stop, the save turns and the end counter live in this block, so they outlive every
        // thread that is joined at its end.
        RunStop stop(signals, board, err);
        LogSaveTurns saves;
        PassesEnded ended;
        board.Begin();
        std::vector<std::thread> threads;
        for (BoxPassJob& job : jobs) {
            // The clock counts the thread before it exists; if the thread cannot be created, the
            // catch takes the count back.
            platform::CurrentClock().AddThread();
            try {
                // Everything is captured by reference. jobs is not resized while threads run, and
                // every other object outlives the join.
                threads.emplace_back([&job, &board, &err, &saves, &stop, &ended, &options] {
                    const platform::ClockThreadExit exit;
                    RunOneBox(job, board, err, saves, stop.Stopped(), options.force);
                    ended.One();
                });
            } catch (...) {
                platform::CurrentClock().RemoveThread();
                board.BoxLine(job.index, err, "No thread could be started for this box's update.");
                board.Update(job.index,
                             [](BoxPassRecord& record) { record.result = BoxPassRecord::Result::NotOpened; });
                ended.One();
            }
        }
        // Each job calls One once, either from its thread or from the catch. The wait therefore
        // ends only when every pass is over, and the joins then do not block.
        ended.WaitFor(jobs.size());
        for (std::thread& thread : threads) thread.join();
    }
    sleep.OnPassEnded();

    // The devices are closed and gone before their trace files close.
    for (BoxPassJob& job : jobs) job.box.reset();
    for (BoxPassJob& job : jobs) {
        std::wstring traceError;
        if (job.trace && !job.trace->Close(&traceError))
            err << kToolProgram << ": " << platform::ToUtf8(traceError) << "\n";
    }

    board.Summary();
    const std::vector<BoxPassRecord> final = board.Records();
    // Any record that is neither Succeeded nor UpToDate, refused and absent ones included, makes
    // the status kExitStageFailed.
    int status = kExitSucceeded;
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
            // A report that cannot be written fails the run even when every box succeeded.
            status = kExitStageFailed;
        }
    }
    return status;
}
