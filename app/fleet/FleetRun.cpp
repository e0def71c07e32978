/*
 * Runs an update over several boxes. Each box gets a row on the BoxBoard and a refused mark, and
 * with an event stream it also gets box-seen and outcome events. PrepareJob makes a box's device
 * and trace file, StartPass runs RunOneBox for it on a thread of its own that the clock counts,
 * and ReleaseEndedPasses or EndPasses join those threads and drop each device before closing its
 * trace. The JSON report is rewritten whole under m_reportLock from the board's records:
 * OpenReport writes it first and Conclude writes it last, after setting the run's end time.
 * Conclude also turns the records into the exit status.
 */
#include "app/fleet/FleetRun.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/events/RunEvents.h"
#include "app/fleet/PassReportJson.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "app/terminal/BoxText.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

// The title line is written through the board's printer as soon as the run exists; an output size
// of 0 falls back to the size of the standard output.
FleetRun::FleetRun(const FleetOptions& options, const FleetOutput& output, FleetStop& stop, IPassSleepGuard& sleepGuard)
    : m_options(options),
      m_output(output),
      m_stop(stop),
      m_board(output.out, output.terminal, {}, output.size ? output.size : platform::StandardOutputSize),
      m_remarks(m_board.Printer(), output.err),
      m_sleep(sleepGuard, [this](const std::string& line) { Line(line); }) {
    m_board.Printer().Write(m_output.out, TitleLine() + "\n");
}

// If EndPasses was never called, the destructor calls it, so no pass thread is still running when
// the members go.
FleetRun::~FleetRun() {
    if (!m_passesEnded) EndPasses();
}

// Keeps only the listed boxes whose shown serial number is one of those named; a name with no box
// on the bus leaves nothing here.
std::vector<ListedBox> FleetRun::ListChosenBoxes() const {
    std::vector<ListedBox> boxes = ListTargetBoxes();
    if (!m_options.serials.empty()) {
        const std::set<std::string> named(m_options.serials.begin(), m_options.serials.end());
        std::erase_if(boxes, [&](const ListedBox& box) { return named.count(Shown(box.serialNumber)) == 0; });
    }
    return boxes;
}

// The port is shown when the serial number is empty or shared by more than one present box. The
// refusal test skips `box` by address, so `box` must be an element of `present` itself, or it
// would be compared with its own copy.
size_t FleetRun::AddBox(const ListedBox& box, const std::vector<ListedBox>& present) {
    BoxPassRecord record;
    record.serial = Shown(box.serialNumber);
    if (box.info.box.IsKnown()) record.port = Shown(box.info.box.port);
    record.devicePath = Shown(box.info.path);
    const auto sameSerial = std::count_if(
        present.begin(), present.end(), [&](const ListedBox& other) { return other.serialNumber == box.serialNumber; });
    record.showPort = box.serialNumber.empty() || sameSerial > 1;
    const bool refused = std::any_of(present.begin(), present.end(), [&](const ListedBox& other) {
        return &other != &box && CannotTellApart(other, box);
    });
    if (refused) {
        record.result = BoxPassRecord::Result::Refused;
        record.state = "refused: another box cannot be told apart from it";
    }
    // The copy is taken before the record is moved into the board, so the events are built from
    // it.
    const BoxPassRecord seen = record;
    const size_t row = m_board.Add(std::move(record));
    // m_refused grows to cover the new row, and any rows it skipped read as false.
    m_refused.resize(row + 1, false);
    m_refused[row] = refused;
    if (m_output.events != nullptr) {
        m_output.events->Emit("box-seen", EventBoxOf(seen), JsonFields().TextOrNull("devicePath", seen.devicePath));
        if (refused) EmitOutcome(*m_output.events, seen);
    }
    return row;
}

size_t FleetRun::AddAbsent(const std::string& serial) {
    BoxPassRecord record;
    record.serial = serial;
    record.result = BoxPassRecord::Result::Absent;
    record.state = "not on the bus";
    const BoxPassRecord absent = record;
    const size_t row = m_board.Add(std::move(record));
    m_refused.resize(row + 1, false);
    if (m_output.events != nullptr) EmitOutcome(*m_output.events, absent);
    return row;
}

// A row beyond m_refused reads as not refused.
bool FleetRun::Refused(size_t row) const { return row < m_refused.size() && m_refused[row]; }

void FleetRun::SayOutcome(size_t row) {
    if (m_output.events == nullptr) return;
    BoxPassRecord now;
    m_board.Update(row, [&now](BoxPassRecord& record) { now = record; });
    EmitOutcome(*m_output.events, now);
}

void FleetRun::BoxLeft(size_t row) {
    if (m_output.events != nullptr) {
        BoxPassRecord now;
        m_board.Update(row, [&now](BoxPassRecord& record) { now = record; });
        m_output.events->Emit("box-left", EventBoxOf(now));
    }
    m_board.Leave(row);
}

// The report run starts before the folder opens. If the first write fails, the folder is dropped,
// so later writes fail with "its folder was not opened" instead of writing a file the run already
// called unwritable.
bool FleetRun::OpenReport(std::string& error) {
    if (m_options.report.empty()) return true;
    const std::filesystem::path fileName = platform::PathFromText(platform::FromUtf8(m_options.report));
    std::wstring reason;
    {
        const std::lock_guard<std::mutex> lock(m_reportLock);
        m_reportRun = StartPassReportRun();
    }
    m_reportFolder = platform::WritableFolder::OpenFolderOf(fileName, &reason);
    if (m_reportFolder == nullptr || !WriteReport(reason)) {
        m_reportFolder.reset();
        error = "Cannot create the report file " + m_options.report + ": " + platform::ToUtf8(reason);
        return false;
    }
    return true;
}

bool FleetRun::WriteReport(std::wstring& reason) {
    const std::lock_guard<std::mutex> lock(m_reportLock);
    if (m_reportFolder == nullptr) {
        reason = L"its folder was not opened";
        return false;
    }
    // The rows are taken under the lock: a later write never holds older rows.
    const std::string json = PassReportJson(m_reportRun, m_board.Records());
    const std::filesystem::path fileName = platform::PathFromText(platform::FromUtf8(m_options.report));
    // Each write replaces the whole file with the full report, not an appended part.
    return m_reportFolder->ReplaceWhole(fileName.filename(), json, &reason);
}

void FleetRun::RewriteReport() {
    if (m_options.report.empty()) return;
    std::wstring reason;
    // A failed rewrite is only told above the table and leaves the exit status alone; only
    // Conclude's final write affects it.
    if (!WriteReport(reason)) {
        Line(std::string(kToolProgram) + ": the report " + m_options.report + " could not be written again (" +
             platform::ToUtf8(reason) + "); it holds what it held before.");
    }
}

// When the trace file cannot be created, this returns null with `reason` set, the device made for
// the job is dropped with it, and the row gets no trace file.
std::unique_ptr<BoxPassJob> FleetRun::PrepareJob(size_t row, const ListedBox& box, std::wstring& reason,
                                                 size_t passNumber) {
    auto job = std::make_unique<BoxPassJob>();
    job->index = row;
    job->box = MakeBoxDevice(box);
    // The callback captures the run, so a job must not outlive it.
    job->changesStarting = [this] { m_sleep.OnChangesStarting(); };
    if (!m_options.trace.empty()) {
        const std::filesystem::path name = BoxTracePath(m_options.trace, box, passNumber);
        job->trace = platform::TraceFile::Create(name, &reason);
        if (!job->trace) return nullptr;
        job->box->SetTraceSink(job->trace.get());
        const std::string shown = platform::ToUtf8(platform::PathText(name));
        m_board.Update(row, [&shown](BoxPassRecord& record) { record.traceFile = shown; });
    }
    return job;
}

void FleetRun::Begin() {
    m_begun = true;
    // m_begun lets EndPasses tell the sleep guard that passes ended only when Begin told it they
    // started.
    m_sleep.OnPassStarted();
    m_board.Begin();
}

UpdatePassOptions FleetRun::PassOptions() const {
    UpdatePassOptions options;
    options.recoverLoader = m_options.recoverLoader;
    options.readReleaseFirst = true;  // for the summary, the mark and --skip-current
    options.skipWhenUpToDate = m_options.skipCurrent;
    options.markUnfinished = true;
    // Every pass shares the one stop flag, so a single stop reaches all passes that have not yet
    // changed their box.
    options.stopBeforeChanges = &m_stop.Flag();
    return options;
}

bool FleetRun::StartPass(std::unique_ptr<BoxPassJob> job) {
    const size_t row = job->index;
    // m_passes is a std::list, so `pass` stays valid for its thread while other passes are added
    // or erased.
    Pass& pass = m_passes.emplace_back();
    pass.job = std::move(job);
    // The clock counts the thread before it exists. If the thread cannot be made, the count is
    // taken back, the pass is removed, and the row is marked NotOpened with its outcome told, so
    // the row never waits for a pass that will not run.
    platform::CurrentClock().AddThread();
    try {
        pass.thread = std::thread([this, &pass, options = PassOptions()] {
            const platform::ClockThreadExit exit;
            RunOneBox(*pass.job, m_board, m_output.err, m_saves, options, m_output.events);
            {
                // `over` is set under the clock's mutex, which ReleaseEndedPasses holds while it
                // reads the flag.
                std::lock_guard<std::mutex> lock(platform::CurrentClock().Mutex());
                pass.over = true;
            }
            m_ended.One();
        });
    } catch (...) {
        platform::CurrentClock().RemoveThread();
        m_passes.pop_back();
        BoxLine(row, "No thread could be started for this box's update.");
        m_board.Update(row, [](BoxPassRecord& record) { record.result = BoxPassRecord::Result::NotOpened; });
        SayOutcome(row);
        return false;
    }
    // m_started counts only passes whose thread began, and EndPasses waits for exactly that many
    // ends.
    ++m_started;
    return true;
}

size_t FleetRun::PassThreadsHeld() const {
    return static_cast<size_t>(
        std::count_if(m_passes.begin(), m_passes.end(), [](const Pass& pass) { return pass.thread.joinable(); }));
}

// The ended passes are gathered under the clock's mutex and joined only after it is released,
// since each thread's last step, m_ended.One, takes that mutex.
std::vector<size_t> FleetRun::ReleaseEndedPasses() {
    std::vector<std::list<Pass>::iterator> ended;
    {
        std::lock_guard<std::mutex> lock(platform::CurrentClock().Mutex());
        for (auto pass = m_passes.begin(); pass != m_passes.end(); ++pass) {
            if (pass->over) ended.push_back(pass);
        }
    }
    std::vector<size_t> rows;
    for (const auto& pass : ended) {
        // Its thread has only its own end left to run.
        pass->thread.join();
        // As in EndPasses, the device is dropped before its trace file is closed.
        pass->job->box.reset();
        CloseTrace(*pass->job, true);
        rows.push_back(pass->job->index);
        m_passes.erase(pass);
    }
    return rows;
}

// A trace that did not close is told above the table while the board runs, or through m_remarks
// once passes have ended.
void FleetRun::CloseTrace(BoxPassJob& job, bool aboveTable) {
    std::wstring traceError;
    if (!job.trace || job.trace->Close(&traceError)) return;
    const std::string line = std::string(kToolProgram) + ": " + platform::ToUtf8(traceError);
    if (aboveTable) {
        Line(line);
    } else {
        m_remarks << line << "\n" << std::flush;
    }
}

std::vector<std::string> FleetRun::ChangingBoxes() const {
    std::vector<std::string> names;
    for (const BoxPassRecord& record : m_board.Records()) {
        if (record.changing) names.push_back(record.Name());
    }
    return names;
}

// This waits until every started pass has told its end, then joins the threads, so the joins do
// not block on a pass still running.
void FleetRun::EndPasses() {
    m_passesEnded = true;
    m_ended.WaitFor(m_started);
    for (Pass& pass : m_passes) {
        if (pass.thread.joinable()) pass.thread.join();
    }
    if (m_begun) m_sleep.OnPassEnded();

    // The devices are closed and gone before their trace files close.
    for (Pass& pass : m_passes) pass.job->box.reset();
    for (Pass& pass : m_passes) CloseTrace(*pass.job, false);
}

int FleetRun::Conclude() {
    m_board.Summary();
    // The records are copied once, so the trace lines and the exit status come from the same
    // state.
    const std::vector<BoxPassRecord> final = m_board.Records();
    std::string traces;
    for (const BoxPassRecord& record : final) {
        if (!record.traceFile.empty()) traces += TraceWentLine(record.Name(), record.traceFile) + "\n";
    }
    if (!traces.empty()) m_board.Printer().Write(m_output.out, traces);
    int status = kExitSucceeded;
    // Any result other than Succeeded or UpToDate, including Refused, Absent, Stopped and
    // NotOpened, makes the exit status kExitStageFailed.
    for (const BoxPassRecord& record : final) {
        const bool fine =
            record.result == BoxPassRecord::Result::Succeeded || record.result == BoxPassRecord::Result::UpToDate;
        if (!fine) status = kExitStageFailed;
    }
    if (!m_options.report.empty()) {
        {
            const std::lock_guard<std::mutex> lock(m_reportLock);
            // The end time is set under the report lock, so WriteReport never reads it
            // half-written.
            m_reportRun.endTime = platform::CurrentClock().GetLocalTime();
        }
        std::wstring reason;
        if (!WriteReport(reason)) {
            m_remarks << kToolProgram << ": the report " << m_options.report
                      << " could not be written: " << platform::ToUtf8(reason) << "\n"
                      << std::flush;
            status = kExitStageFailed;
        }
    }
    return status;
}
