#include "app/fleet/SeveralBoxes.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "app/terminal/BoxText.h"
#include "platform/StopSource.h"
#include "platform/Text.h"

namespace {

// The stop signals during the run: each is noted and raises the stop, and is
// otherwise held, so that the passes in their change window finish while the
// others end before they change their box.
class SignalStop {
public:
    SignalStop(platform::StopSource* signals, FleetRun& run, FleetStop& stop) : m_signals(signals) {
        if (m_signals == nullptr) return;
        m_signals->Intercept([&run, &stop](int signal) {
            stop.Request(std::string("Received ") + platform::StopSource::Name(signal));
            run.Line(std::string("Received ") + platform::StopSource::Name(signal) +
                     ": the updates in progress will finish; boxes not yet being changed are left as they are.");
        });
    }
    ~SignalStop() {
        if (m_signals != nullptr) m_signals->StopIntercepting();
    }
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

private:
    platform::StopSource* m_signals;
};

// The serial numbers named with --serial that no box on the bus has, each once.
std::vector<std::string> AbsentSerials(const FleetOptions& options, const std::vector<ListedBox>& boxes) {
    std::set<std::string> seen;
    for (const ListedBox& box : boxes) seen.insert(Shown(box.serialNumber));
    std::vector<std::string> absent;
    for (const std::string& serial : options.serials) {
        if (seen.count(serial) == 0 && std::find(absent.begin(), absent.end(), serial) == absent.end())
            absent.push_back(serial);
    }
    return absent;
}

}  // namespace

int RunSeveralBoxes(const FleetOptions& options, const FleetOutput& output, platform::StopSource* signals,
                    IPassSleepGuard& sleepGuard) {
    FleetStop stop;
    FleetRun run(options, output, stop, sleepGuard);

    // The boxes to update: all, or those named (as --list shows the serial).
    const std::vector<ListedBox> boxes = run.ListChosenBoxes();
    const std::vector<std::string> absent = AbsentSerials(options, boxes);
    if (boxes.empty()) {
        if (options.serials.empty()) {
            run.Remarks() << NoBoxText() << ". Connect the boxes and try again.\n" << std::flush;
        } else {
            run.Remarks() << "None of the ZEMK R4 B boxes named with --serial was found on the USB bus ('--list' "
                             "shows the boxes present).\n"
                          << std::flush;
        }
        return kExitDeviceNotDetected;
    }
    std::vector<size_t> rows;
    for (const ListedBox& box : boxes) rows.push_back(run.AddBox(box, boxes));
    for (const std::string& serial : absent) run.AddAbsent(serial);

    // The report, written with the rows as they start, and every trace file
    // exist before any box is touched.
    std::string reportError;
    if (!run.OpenReport(reportError)) {
        run.Remarks() << kToolProgram << ": " << reportError << "\n" << std::flush;
        return kExitUsage;
    }
    std::vector<std::unique_ptr<BoxPassJob>> jobs;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (run.Refused(rows[i])) continue;
        std::wstring reason;
        std::unique_ptr<BoxPassJob> job = run.PrepareJob(rows[i], boxes[i], reason);
        if (!job) {
            run.Remarks() << kToolProgram << ": " << platform::ToUtf8(reason) << "\n" << std::flush;
            return kExitUsage;
        }
        jobs.push_back(std::move(job));
    }
    for (size_t row : rows) {
        if (run.Refused(row)) {
            run.BoxLine(row,
                        "Refused: another box on the bus has the same serial number and no port tells them apart; it "
                        "is not updated.");
        }
    }
    for (const std::string& serial : absent) run.Line(NoBoxWithSerialText(serial) + ".");

    run.Begin();
    {
        const SignalStop signalStop(signals, run, stop);
        for (std::unique_ptr<BoxPassJob>& job : jobs) run.StartPass(std::move(job));
        run.EndPasses();
    }
    return run.Conclude();
}
