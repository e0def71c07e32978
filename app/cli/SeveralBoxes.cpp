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

const char* StageName(PassStage stage) {
    switch (stage) {
        case PassStage::Mcu:
            return "uCOM";
        case PassStage::Fpga:
            return "FPGA";
        case PassStage::SpiRom:
            return "SPIROM";
        case PassStage::ReleaseNo:
            break;
    }
    return "Release No.";
}

std::string Shown(const std::wstring& text) { return platform::ToUtf8(platform::EscapeControlCharacters(text)); }

std::string WhereInCurrentDirectory(const CString& fileName) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return platform::ToUtf8(fileName);
    return platform::ToUtf8(platform::PathText(directory / platform::PathFromText(fileName)));
}

// One box of the bus that is to be updated, as listed.
struct ListedBox {
    platform::HidDeviceInfo info;
    CString serialNumber;  // as the device list keeps it: up to a NUL, at most kMaxSerialChars
};

// The target boxes present now, as CDeviceList takes them.
std::vector<ListedBox> ListTargetBoxes() {
    std::vector<ListedBox> boxes;
    for (platform::HidDeviceInfo& info : platform::CurrentHidBackend().Enumerate()) {
        if (info.vendorId != kMakerVendorId || info.productId != kTargetProductId || !info.capabilitiesValid) continue;
        CString serial = info.serialNumber.substr(0, info.serialNumber.find(L'\0'));
        if (serial.size() > platform::kMaxSerialChars) serial.resize(platform::kMaxSerialChars);
        boxes.push_back(ListedBox{std::move(info), std::move(serial)});
    }
    return boxes;
}

// Two listed interfaces that no open could tell apart: one path, and no port
// (or the same) to choose between them; or two paths of one physical box.
bool CannotTellApart(const ListedBox& a, const ListedBox& b) {
    const bool bothKnown = a.info.box.IsKnown() && b.info.box.IsKnown();
    if (a.info.path == b.info.path) return !bothKnown || a.info.box.SameBox(b.info.box);
    return bothKnown && a.info.box.SameBox(b.info.box);
}

// The stop signals during the run: each is noted, raises `stopped`, and is
// otherwise held, so that the passes in their change window finish while the
// others end before they change their box.
class RunStop {
public:
    RunStop(platform::StopSource* signals, BoxBoard& board, std::ostream& err) : m_signals(signals) {
        if (m_signals == nullptr) return;
        m_signals->Intercept([this, &board, &err](int signal) {
            m_stopped.store(true);
            board.Line(err, std::string("Received ") + platform::StopSource::Name(signal) +
                                ": the updates in progress will finish; boxes not yet being changed are left as "
                                "they are.");
        });
    }
    ~RunStop() {
        if (m_signals != nullptr) m_signals->StopIntercepting();
    }
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    const std::atomic<bool>& Stopped() const { return m_stopped; }

private:
    platform::StopSource* m_signals;
    std::atomic<bool> m_stopped{false};
};

// One box's pass as the board sees it. On the pass's thread.
class BoxPassWatcher final : public IUpdatePassObserver {
public:
    BoxPassWatcher(size_t index, BoxBoard& board, std::ostream& err, CDevice& box, const std::atomic<bool>& stopped)
        : m_index(index), m_board(board), m_err(err), m_box(box), m_stopped(stopped) {}

    void OnStatusText(const CString& text) override {
        // A pass stopped before its changes ends as not opened: its
        // "Device not detected." would mislead.
        if (m_stopped.load() && !m_changing) return;
        m_board.Status(m_index, platform::ToUtf8(text));
    }
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override {
        m_board.Progress(m_index, StageName(stage), state, value);
    }
    void OnBoxWaitStarted() override { m_board.WaitStarted(m_index); }
    void OnBoxWaitEnded(bool back) override { m_board.WaitEnded(m_index, back); }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override { m_board.WaitProgress(m_index, progress); }
    void OnVersionAnswer(uint32_t version) override {
        m_board.Update(m_index, [version](BoxPassRecord& record) {
            if (!record.versionBefore) record.versionBefore = version;
            record.versionAfter = version;
        });
    }
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override {
        if (release == nullptr) return;
        const BoxRelease read = *release;
        m_board.Update(m_index, [beforeChanges, read](BoxPassRecord& record) {
            (beforeChanges ? record.releaseBefore : record.releaseAfter) = read;
        });
    }
    void OnChangesStarting() override {
        m_changing = true;
        // The box is open: the port it was found on is known now.
        const std::string port = Shown(m_box.GetBoxIdentity().port);
        m_board.Update(m_index, [&port](BoxPassRecord& record) {
            if (record.port.empty()) record.port = port;
        });
        // What the open set aside for the terminal comes now, before the update's lines.
        std::ostringstream notes;
        WriteDeviceNotes(notes, m_box);
        std::istringstream lines(notes.str());
        for (std::string line; std::getline(lines, line);) m_board.BoxLine(m_index, m_err, line);
    }
    void OnChangesEnded() override { m_changing = false; }
    void OnPassOutcome(const PassOutcome& outcome) override { m_outcome = outcome; }

    PassOutcome Outcome() const { return m_outcome; }

private:
    size_t m_index;
    BoxBoard& m_board;
    std::ostream& m_err;
    CDevice& m_box;
    const std::atomic<bool>& m_stopped;
    bool m_changing = false;
    PassOutcome m_outcome = PassOutcome::NotOpened(PassOutcome::NotOpenedReason::NoBox);
};

struct BoxPassJob {
    size_t index = 0;
    std::shared_ptr<CDevice> box;
    std::unique_ptr<platform::TraceFile> trace;
};

// Counts the passes that ended, on the clock, so that waiting for them takes
// part in the virtual clock of the tests.
class PassesEnded {
public:
    void One() {
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        ++m_ended;
        clock.NotifyAll();
    }
    void WaitFor(size_t count) {
        platform::Clock& clock = platform::CurrentClock();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        clock.Wait(lock, [&] { return m_ended >= count; }, platform::kInfinite);
    }

private:
    size_t m_ended = 0;  // guarded by the clock's Mutex()
};

void RunOneBox(BoxPassJob& job, BoxBoard& board, std::ostream& err, LogSaveTurns& saves,
               const std::atomic<bool>& stopped) {
    CDevice& box = *job.box;
    board.Update(job.index, [](BoxPassRecord& record) {
        record.startTick = platform::GetTickCount();
        record.startTime = platform::CurrentClock().GetLocalTime();
    });
    BoxPassWatcher watcher(job.index, board, err, box, stopped);
    UpdatePass pass(box, watcher);
    pass.ReadReleaseFirst(true);
    pass.StopBeforeChanges(&stopped);
    const PassOutcome outcome = pass.Run();
    const bool wasStopped = outcome.kind == PassOutcome::Kind::NotOpened && stopped.load() &&
                            box.GetOpenFailure() == platform::HidOpenError::None;

    if (outcome.kind == PassOutcome::Kind::NotOpened && !wasStopped) {
        std::ostringstream why;
        WriteOpenFailure(why, "The box", box);
        std::istringstream lines(why.str());
        for (std::string line; std::getline(lines, line);) board.BoxLine(job.index, err, line);
    }
    std::ostringstream notes;  // what the box set aside after the open (a failed return ...)
    WriteDeviceNotes(notes, box);
    std::istringstream noteLines(notes.str());
    for (std::string line; std::getline(noteLines, line);) board.BoxLine(job.index, err, line);
    std::string logFile;
    std::string logProblem;
    if (outcome.kind != PassOutcome::Kind::Succeeded && !wasStopped) {
        const SaveLogResult saved = saves.Save(box);
        const std::string where = WhereInCurrentDirectory(saved.fileName);
        if (saved.written) {
            logFile = where;
            board.BoxLine(job.index, err, "The device log was appended to " + where);
        } else {
            logProblem = saved.reason.empty() ? where : where + ": " + platform::ToUtf8(saved.reason);
            board.BoxLine(job.index, err, "The device log could not be written to " + logProblem +
                                              " (it stays in memory only)");
        }
    }
    board.Update(job.index, [&](BoxPassRecord& record) {
        record.endTick = platform::GetTickCount();
        record.endTime = platform::CurrentClock().GetLocalTime();
        record.logFile = logFile;
        record.logProblem = logProblem;
        if (wasStopped) {
            record.result = BoxPassRecord::Result::Stopped;
            record.state = "stopped before any change";
        } else if (outcome.kind == PassOutcome::Kind::Succeeded) {
            record.result = BoxPassRecord::Result::Succeeded;
        } else if (outcome.kind == PassOutcome::Kind::StageFailed) {
            record.result = BoxPassRecord::Result::Failed;
            record.failedStage = StageName(outcome.failedStage);
        } else {
            record.result = BoxPassRecord::Result::NotOpened;
        }
    });
}

}  // namespace

int RunSeveralBoxes(const CommandLineOptions& options, std::ostream& out, std::ostream& err, bool terminal,
                    platform::StopSource* signals, IPassSleepGuard& sleepGuard) {
    out << platform::ToUtf8(platform::Format(status_text::kTitleFormat, kReleaseMajor, kReleaseMinor, kReleasePatch))
        << '\n'
        << std::flush;

    // The boxes to update: all, or those named (as --list shows the serial).
    std::vector<ListedBox> boxes = ListTargetBoxes();
    std::vector<std::string> absent;
    if (!options.serials.empty()) {
        const std::set<std::string> named(options.serials.begin(), options.serials.end());
        std::set<std::string> seen;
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
        const size_t sameSerial = static_cast<size_t>(std::count_if(
            boxes.begin(), boxes.end(), [&](const ListedBox& other) { return other.serialNumber == boxes[i].serialNumber; }));
        record.showPort = boxes[i].serialNumber.empty() || sameSerial > 1;
        if (refused[i]) {
            record.result = BoxPassRecord::Result::Refused;
            record.state = "refused: another box cannot be told apart from it";
        }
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
        const platform::HidDeviceInfo& info = boxes[i].info;
        job.box = std::make_shared<CDevice>(kToolLogName, HidInterfaceDetail{info.path},
                                            HidAttributes{info.vendorId, info.productId},
                                            HidCapabilities{info.inputReportLength, info.outputReportLength},
                                            boxes[i].serialNumber);
        if (info.box.IsKnown()) job.box->ExpectBox(info.box);
        if (!options.trace.empty()) {
            const CString port = info.box.IsKnown() ? info.box.port : info.path;
            const std::filesystem::path name =
                BoxTraceName(platform::PathFromText(platform::FromUtf8(options.trace)), boxes[i].serialNumber, port);
            std::wstring reason;
            job.trace = platform::TraceFile::Create(name, &reason);
            if (!job.trace) {
                err << kToolProgram << ": " << platform::ToUtf8(reason) << "\n";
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

    PassSleepGuard sleep(sleepGuard, err);
    sleep.OnPassStarted();
    {
        RunStop stop(signals, board, err);
        LogSaveTurns saves;
        PassesEnded ended;
        board.Begin();
        std::vector<std::thread> threads;
        for (BoxPassJob& job : jobs) {
            platform::CurrentClock().AddThread();
            try {
                threads.emplace_back([&job, &board, &err, &saves, &stop, &ended] {
                    const platform::ClockThreadExit exit;
                    RunOneBox(job, board, err, saves, stop.Stopped());
                    ended.One();
                });
            } catch (...) {
                platform::CurrentClock().RemoveThread();
                board.BoxLine(job.index, err, "No thread could be started for this box's update.");
                board.Update(job.index, [](BoxPassRecord& record) {
                    record.result = BoxPassRecord::Result::NotOpened;
                });
                ended.One();
            }
        }
        ended.WaitFor(jobs.size());
        for (std::thread& thread : threads) thread.join();
    }
    sleep.OnPassEnded();

    // The devices are closed and gone before their trace files close.
    for (BoxPassJob& job : jobs) job.box.reset();
    for (BoxPassJob& job : jobs) {
        std::wstring traceError;
        if (job.trace && !job.trace->Close(&traceError)) err << kToolProgram << ": " << platform::ToUtf8(traceError) << "\n";
    }

    board.Summary();
    const std::vector<BoxPassRecord> final = board.Records();
    int status = kExitSucceeded;
    for (const BoxPassRecord& record : final) {
        if (record.result != BoxPassRecord::Result::Succeeded) status = kExitStageFailed;
    }
    if (!options.report.empty()) {
        std::wstring reason;
        if (!WritePassReport(platform::PathFromText(platform::FromUtf8(options.report)), final, &reason)) {
            err << kToolProgram << ": the report " << options.report << " could not be written: "
                << platform::ToUtf8(reason) << "\n";
            status = kExitStageFailed;
        }
    }
    return status;
}
