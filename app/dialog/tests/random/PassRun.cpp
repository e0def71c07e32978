/*
 * Runs one randomly scheduled update pass through the dialog logic, against simulated boxes on a
 * virtual clock, and collects every broken rule into a PassResult. RunPass builds the box with the
 * schedule's faults, open refusal, presence and optional second box, and installs seeded images as
 * the program's resources. It hooks a Recorder in as both pass observer and HID trace sink, then
 * drives the dialog through TestDialogView, with an optional user action. Checker then compares
 * texts, log file, wire traffic and box contents with what the outcome implies; CheckLog must run
 * before CheckWire, since it fills the log lines the FPGA reset check reads. Thread and descriptor
 * counts taken around the scoped setup catch leaks, and Report formats a result with the command
 * that reruns it.
 */
#include "app/dialog/tests/random/PassRun.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/dialog/UpdateDialog.h"
#include "app/dialog/tests/TestDialogView.h"
#include "app/dialog/tests/random/ProcessResources.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/Hid.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "transfer/UpdateImage.h"

namespace random_pass {

namespace {

// The pass's bounds as the tool must keep them.
constexpr uint64_t kShortAnswerMs = 300;    // short commands and LOAD
// The bound for an FLW2 answer, except its step 2, which CheckWire does not time.
constexpr uint64_t kFlashAnswerMs = 5000;   // FLW2
constexpr uint64_t kReopenPollMs = 500;     // between two attempts of a re-open
constexpr uint64_t kReopenLimitMs = 60000;  // a box that does not come back
constexpr uint64_t kLoaderPauseMs = 1000;   // before the wait for the loader
// The pause before every wait for the box after the first; CheckWire uses kLoaderPauseMs only for
// wait number one.
constexpr uint64_t kRestartPauseMs = 15000;

// Command codes as they appear in byte 1 of each traced output report; byte 2 is the sequence
// number and byte 3 the step.
constexpr uint8_t kVer = 16, kLoad = 14, kReset = 15, kFlw2 = 105;
constexpr uint8_t kIicr = 1, kIicw = 2, kGpiow = 5, kGpior = 6;
constexpr uint32_t kSpiRomAddress = 0x200000;
constexpr uint32_t kMainVersion = 5010, kLoaderVersion = 1001, kLoaderAddress = 0x10001000;

// The literal texts of a pass, as the user reads them.
const CString kDetected = L"Device detected.";
const CString kUpdatingMcu = L"Updating uCOM.";
const CString kUpdatingFpga = L"Updating FPGA.";
const CString kUpdatingSpiRom = L"Updating SPIROM.";
const CString kWritingReleaseNo = L"Writing Release No.";
const CString kReleaseText = L"update ver.1.0.1";
const CString kSucceededText = L"Update succeeded.";
const CString kNotDetected = L"Device not detected.";

// Deterministic image content: the same seed, size and salt always give the same bytes, so a
// failing seed can be rerun exactly. The salt (1 to 4 in Images) keeps the four images of one seed
// different from each other. A size of 0 yields an empty vector.
std::vector<uint8_t> Bytes(uint64_t seed, size_t size, uint8_t salt) {
    std::vector<uint8_t> bytes(size);
    uint64_t x = seed * 0x2545F4914F6CDD1Dull + salt;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Little-endian: value 0x10001000 at offset 8 writes 00 10 00 10 into bytes 8 to 11. The caller
// must leave room for 4 bytes past offset.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads 4 bytes little-endian, the inverse of PutU32; bytes 00 10 00 10 give 0x10001000.
uint32_t GetU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The four images of a schedule, installed as the program's resources.
class Images {
public:
    // The version and load address are stamped over the random bytes, so each image size must
    // exceed these offsets plus 4.
    explicit Images(const Schedule& s)
        : main(Bytes(s.seed, s.mainSize, 1)),
          loader(Bytes(s.seed, s.loaderSize, 2)),
          fpga(Bytes(s.seed, s.fpgaSize, 3)),
          spirom(Bytes(s.seed, s.spiromSize, 4)) {
        PutU32(main, kImageVersionOffset, kMainVersion);
        PutU32(loader, kImageVersionOffset, kLoaderVersion);
        PutU32(loader, kImageLoadAddressOffset, kLoaderAddress);
        // Pairs each resource name with its buffer; the table stores raw pointers into these
        // member vectors, which is why copying is deleted below.
        const std::pair<const wchar_t*, std::vector<uint8_t>*> images[] = {
            {IDR_R4B_FIRMWARE, &main}, {IDR_R4B_LOADER, &loader}, {IDR_R4B_FPGA, &fpga}, {IDR_R4B_SPIROM, &spirom}};
        for (const auto& [name, bytes] : images) {
            // An image of size 0 is left out of the table, so loading that resource fails rather
            // than returning an empty entry.
            if (bytes->empty()) continue;  // a resource of size 0 is no resource
            m_entries.push_back(EmbeddedResource{L"BINARY", name, bytes->data(), static_cast<uint32_t>(bytes->size())});
        }
        // m_entries must not grow after this line, or m_table would point at freed storage.
        m_table = EmbeddedResourceTable{m_entries.data(), static_cast<uint32_t>(m_entries.size())};
        // Installs a process-wide table; only one Images may exist at a time, and the destructor
        // puts the built-in table back by passing nullptr.
        SetResourceTable(&m_table);
    }
    ~Images() { SetResourceTable(nullptr); }
    Images(const Images&) = delete;
    Images& operator=(const Images&) = delete;

    std::vector<uint8_t> main, loader, fpga, spirom;

private:
    std::vector<EmbeddedResource> m_entries;
    EmbeddedResourceTable m_table{};
};

// Everything the pass showed and sent, with the virtual time of each.
class Recorder final : public IUpdatePassObserver, public platform::HidTraceSink {
public:
    // One traced HID report, input or output, stamped with the virtual time it passed through the
    // trace sink.
    struct Report {
        uint64_t ms;
        bool output;
        uint8_t bytes[16];
    };
    struct Event {
        uint64_t ms;
        std::string what;
    };

    explicit Recorder(platform::VirtualClock& clock) : m_clock(clock) {}

    // Called from whichever thread sends or receives; reports longer than 16 bytes are cut,
    // shorter ones leave the rest zero. The time is taken before the lock, so a report may be
    // stamped slightly earlier than it is stored.
    void OnReport(bool output, const uint8_t* report, size_t length) override {
        Report entry{m_clock.ElapsedMs(), output, {}};
        std::copy_n(report, std::min<size_t>(length, sizeof entry.bytes), entry.bytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        reports.push_back(entry);
    }
    void OnPassStarted() override { Note("pass started"); }
    void OnPassEnded() override { Note("pass ended"); }
    // The text gets an event of its own, so CheckWire counts a status text as the tool acting
    // again after a request.
    void OnStatusText(const CString& text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        texts.push_back(text);
        events.push_back(Event{m_clock.ElapsedMs(), "text"});
    }
    void OnStageProgress(PassStage, int32_t, int32_t) override { Note("progress"); }
    // Opens a wait record with no end yet; OnBoxWaitEnded fills in the end of the latest one, and
    // a wait that never ends stays nullopt for CheckWire to report.
    void OnBoxWaitStarted() override {
        Note("wait started");
        std::lock_guard<std::mutex> lock(m_mutex);
        waits.push_back({m_clock.ElapsedMs(), std::nullopt});
    }
    void OnBoxWaitEnded(bool) override {
        Note("wait ended");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!waits.empty()) waits.back().second = m_clock.ElapsedMs();
    }
    void OnPassOutcome(const PassOutcome& result) override {
        Note("outcome");
        std::lock_guard<std::mutex> lock(m_mutex);
        outcome = result;
    }

    // Read after the worker has ended.
    std::vector<Report> reports;
    std::vector<Event> events;
    std::vector<CString> texts;
    // One entry per wait for the box: its start time and, once it ended, its end time.
    std::vector<std::pair<uint64_t, std::optional<uint64_t>>> waits;
    std::optional<PassOutcome> outcome;

private:
    void Note(const char* what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        events.push_back(Event{m_clock.ElapsedMs(), what});
    }

    platform::VirtualClock& m_clock;
    std::mutex m_mutex;
};

// Installs the recorder as the global HID trace sink for its lifetime; declared after the Recorder
// in RunPass, so the sink is cleared before the Recorder is destroyed.
class ScopedTrace {
public:
    explicit ScopedTrace(platform::HidTraceSink* sink) { platform::SetHidTraceSink(sink); }
    ~ScopedTrace() { platform::SetHidTraceSink(nullptr); }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;
};

std::string Narrow(const CString& text) { return platform::ToUtf8(text); }

// The lines of a log file, without their time stamps ("[...] ").
std::vector<std::string> LogMessages(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The stamp counts only when its "] " starts at position 22 or earlier and the line begins
        // with '['. For example, "[123] Close sim:x" has "] " at 4 and yields "Close sim:x"; a
        // line without a stamp is kept whole.
        const size_t stamp = line.rfind("] ", 22);
        lines.push_back(line[0] == '[' && stamp != std::string::npos ? line.substr(stamp + 2) : line);
    }
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Checker {
public:
    explicit Checker(PassResult& result) : m_result(result) {}

    void Fail(const std::string& what) { m_result.violations.push_back(what); }

    // State 2 iff the box holds what was sent (for every fault the protocol can see).
    void CheckBox(const PassOutcome& outcome, sim::SimBox& box, const Images& images, bool blindSpot) {
        const bool runsNewMain = box.GetMode() == sim::Mode::MainProgram && box.RunningVersion() == kMainVersion;
        const bool mcu = box.McuMainProgram() == images.main && box.McuLoader() == images.loader &&
                         box.LoaderAddress() == kLoaderAddress;
        const bool fpga = box.Flash(0, static_cast<uint32_t>(images.fpga.size())) == images.fpga;
        const bool spirom = box.Flash(kSpiRomAddress, static_cast<uint32_t>(images.spirom.size())) == images.spirom;
        const bool release = box.I2cRegister(16) == 17 && box.I2cRegister(17) == 1 && box.I2cRegister(18) == 0 &&
                             box.I2cRegister(19) == 1;
        // The release check compares I2C registers 16 to 19 with the values the pass writes;
        // UpdatePassTest expects the same values.
        const bool holdsAll = runsNewMain && mcu && fpga && spirom && release;
        const bool succeeded = outcome.kind == PassOutcome::Kind::Succeeded;
        if (succeeded && !holdsAll) {
            if (blindSpot) {
                m_result.blindSpotShown = true;
            } else {
                Fail(std::string("state 2, but the box does not hold the update:") + (runsNewMain ? "" : " program") +
                     (mcu ? "" : " microcontroller-images") + (fpga ? "" : " FPGA") + (spirom ? "" : " SPIROM") +
                     (release ? "" : " release-block"));
            }
        }
        // The release block is written last: a box that holds everything has seen every stage.
        if (!succeeded && holdsAll &&
            !(outcome.kind == PassOutcome::Kind::StageFailed && outcome.failedStage == PassStage::ReleaseNo)) {
            Fail("the box holds the whole update, but the pass failed before its release stage");
        }
    }

    void CheckTexts(const PassOutcome& outcome, const std::vector<CString>& texts) {
        std::vector<CString> expected;
        if (outcome.kind == PassOutcome::Kind::NotOpened) {
            expected = {kNotDetected};
        } else {
            expected = {kDetected, kUpdatingMcu};
            // PassStage(0) marks a success, so no stage stops the loop below and all three later
            // stage texts are expected.
            const PassStage failed = outcome.kind == PassOutcome::Kind::Succeeded ? PassStage(0) : outcome.failedStage;
            const std::pair<PassStage, CString> stages[] = {{PassStage::Fpga, kUpdatingFpga},
                                                            {PassStage::SpiRom, kUpdatingSpiRom},
                                                            {PassStage::ReleaseNo, kWritingReleaseNo}};
            for (const auto& [stage, text] : stages) {
                // Relies on PassStage values rising in pass order. A failure at Fpga expects
                // "Device detected.", "Updating uCOM.", "Updating FPGA.", then "Error: Updating
                // FPGA."; a failure at Mcu breaks at once, leaving only the first two texts before
                // the error.
                if (failed != PassStage(0) && static_cast<int>(stage) > static_cast<int>(failed)) break;
                expected.push_back(text);
            }
            switch (outcome.kind) {
                case PassOutcome::Kind::Succeeded:
                    expected.push_back(kReleaseText);
                    expected.push_back(kSucceededText);
                    break;
                case PassOutcome::Kind::StageFailed:
                    expected.push_back(failed == PassStage::Mcu      ? L"Error: Updating uCOM."
                                       : failed == PassStage::Fpga   ? L"Error: Updating FPGA."
                                       : failed == PassStage::SpiRom ? L"Error: Updating SPIROM."
                                                                     : L"Error: Writing Release No.");
                    break;
                case PassOutcome::Kind::NotOpened:
                // These kinds add nothing here; any text the pass then showed makes the comparison
                // below fail.
                case PassOutcome::Kind::UpToDate:  // never: these passes always update
                case PassOutcome::Kind::Stopped:   // never: nothing stops them
                    break;
            }
        }
        // The whole sequence must match exactly, so an extra, missing or reordered text is
        // reported, along with all texts shown.
        if (texts != expected) {
            std::string shown;
            for (const CString& text : texts) shown += " \"" + Narrow(text) + "\"";
            Fail("status texts:" + shown);
        }
    }

    // The log file of a failed pass ends with the lines the failure tables give.
    void CheckLog(const PassOutcome& outcome, const std::string& path, Schedule::OpenRefusal refusal, bool exists,
                  const std::string& bytes) {
        // On success the log stays in memory, so any file at all is a violation.
        if (outcome.kind == PassOutcome::Kind::Succeeded) {
            if (exists) Fail("a log file after a successful pass");
            return;
        }
        // With no box found there is no device whose log could be saved.
        if (outcome.kind == PassOutcome::Kind::NotOpened && outcome.notOpened == PassOutcome::NotOpenedReason::NoBox) {
            if (exists) Fail("a log file although no box was found");
            return;
        }
        if (!exists) {
            Fail("no log file after a failed pass");
            return;
        }
        const std::vector<std::string> lines = LogMessages(bytes);
        if (lines.empty()) {
            Fail("an empty log file");
            return;
        }
        // Kept for CheckNothingForbidden, which runs later from CheckWire and looks for "download
        // end".
        m_lines = lines;
        const std::string close = "Close " + path;
        if (outcome.kind == PassOutcome::Kind::NotOpened) {
            std::vector<std::string> ending{"Failed to open " + path};
            if (refusal == Schedule::OpenRefusal::PermissionDenied) ending.push_back("Reason: permission denied");
            if (refusal == Schedule::OpenRefusal::AnotherInstance) {
                ending.push_back("Reason: another instance is updating this box");
            }
            // Compares from the back: the log must end with the open failure line, then the reason
            // line when the refusal had one.
            if (lines.size() < ending.size() || !std::equal(ending.rbegin(), ending.rend(), lines.rbegin())) {
                Fail("a failed open's log ends with \"" + lines.back() + "\"");
            }
            return;
        }
        // Every stage failure must have closed the box last; lines is not empty here, so
        // lines.back() is valid.
        if (lines.back() != close || lines.size() < 2) {
            Fail("the log ends with \"" + lines.back() + "\", not with the close");
            return;
        }
        const std::string& before = lines[lines.size() - 2];
        switch (outcome.failedStage) {
            case PassStage::Mcu:
                // Either line is accepted for a uCOM failure.
                if (before != "uCOM update failed." && before != "update failed because loader found.") {
                    Fail("uCOM failed, and the log's last line before the close is \"" + before + "\"");
                }
                break;
            case PassStage::Fpga:
                if (before != "FPGA update failed.") Fail("FPGA failed, the log says \"" + before + "\"");
                break;
            case PassStage::SpiRom:
                if (before != "SPIROM update failed.") Fail("SPIROM failed, the log says \"" + before + "\"");
                break;
            case PassStage::ReleaseNo:
                for (const std::string& line : lines) {
                    // rfind with position 0 tests whether the line starts with the prefix; any
                    // logged release write counts against a failed release stage.
                    if (line.rfind("write release No :", 0) == 0) Fail("release failed, yet logged \"" + line + "\"");
                }
                break;
            case PassStage::UpdateMark:
                Fail("the dialog's pass marked its box, which only several-box passes do");
                break;
        }
    }

    // What goes on the wire: sequence numbers, the bounded waits, and
    // nothing the failure tables forbid.
    // `taken`: the requests the box took, in order (a write that failed is
    // waited on by nobody).
    void CheckWire(const PassOutcome& outcome, const Recorder& recorder,
                   const std::vector<std::vector<uint8_t>>& taken) {
        // Only output reports are requests; their order is the order of sending.
        std::vector<const Recorder::Report*> out;
        for (const Recorder::Report& report : recorder.reports) {
            if (report.output) out.push_back(&report);
        }
        std::vector<bool> written(out.size(), false);
        // Greedy in-order match on the first 4 bytes: each taken request marks the earliest
        // remaining output with the same header. Outputs left unmatched are writes the box never
        // took, and their answers are not timed.
        for (size_t i = 0, next = 0; i < out.size() && next < taken.size(); ++i) {
            if (std::equal(out[i]->bytes, out[i]->bytes + 4, taken[next].begin())) {
                written[i] = true;
                ++next;
            }
        }
        for (size_t i = 1; i < out.size(); ++i) {
            // Sequence numbers rise by one per request and wrap at 256 through the uint8_t cast,
            // so 255 may be followed by 0.
            if (out[i]->bytes[2] != static_cast<uint8_t>(out[i - 1]->bytes[2] + 1)) {
                Fail("sequence number " + std::to_string(out[i]->bytes[2]) + " follows " +
                     std::to_string(out[i - 1]->bytes[2]) + " (request " + std::to_string(i) + ")");
                break;
            }
        }
        if (!out.empty() && out[0]->bytes[2] != 0) Fail("the first request does not carry sequence number 0");

        // Each awaited answer: the tool acts again within the wait's bound
        // (a VER of a re-open may be followed by the 500 ms poll pause).
        for (size_t i = 0; i < out.size(); ++i) {
            if (!written[i]) continue;
            const uint8_t code = out[i]->bytes[1];
            const uint8_t stat = out[i]->bytes[3];
            uint64_t bound = 0;
            if (code == kVer) {
                // A VER may belong to a re-open, which can add one poll pause before the next
                // action.
                bound = kShortAnswerMs + kReopenPollMs;
            } else if (code == kIicr || code == kIicw || code == kGpior || code == kGpiow || code == 10 || code == 11) {
                bound = kShortAnswerMs;
            } else if (code == kLoad && (stat == 0 || stat == 2)) {
                bound = kShortAnswerMs;
            } else if (code == kFlw2 && stat != 2) {
                bound = kFlashAnswerMs;
            } else {
                continue;
            }
            // The next action is the earlier of the next request and the first recorded event at
            // or after the send. For example, FLW2 step 1 at 1000 ms with the next request at 7000
            // ms and no event between gives a 6000 ms gap, over the 5000 ms bound.
            const uint64_t sent = out[i]->ms;
            uint64_t next = UINT64_MAX;
            if (i + 1 < out.size()) next = out[i + 1]->ms;
            for (const Recorder::Event& event : recorder.events) {
                if (event.ms >= sent && event.ms < next) {
                    next = event.ms;
                    break;
                }
            }
            // A request with nothing after it is not judged, since the pass may have ended there.
            if (next != UINT64_MAX && next - sent > bound) {
                Fail("request " + std::to_string(i) + " (code " + std::to_string(code) + ", step " +
                     std::to_string(stat) + ") was followed only " + std::to_string(next - sent) + " ms later");
            }
        }
        // The waits for the box: the pause, then at most the re-open limit.
        for (size_t i = 0; i < recorder.waits.size(); ++i) {
            const auto& [started, ended] = recorder.waits[i];
            // Example: the first wait must take between 1000 and 1000 + 60000 + 500 + 300 = 61800
            // ms.
            const uint64_t pause = i == 0 ? kLoaderPauseMs : kRestartPauseMs;
            if (!ended) {
                Fail("wait " + std::to_string(i + 1) + " for the box never ended");
                continue;
            }
            const uint64_t took = *ended - started;
            if (took < pause || took > pause + kReopenLimitMs + kReopenPollMs + kShortAnswerMs) {
                Fail("wait " + std::to_string(i + 1) + " for the box took " + std::to_string(took) + " ms");
            }
        }

        // Needs m_lines, so CheckLog has to be called before CheckWire.
        CheckNothingForbidden(outcome, out);
    }

    std::vector<std::string> m_lines;  // of the log file, when one was read

private:
    // Stage numbers 1 to 4 are compared with PassStage values cast to int; VER and any code not
    // listed return 0 and are skipped.
    static int StageOf(const Recorder::Report& report, int flashWrites) {
        const uint8_t code = report.bytes[1];
        if (code == kLoad) return 1;
        if (code == kFlw2 || code == kReset) return flashWrites;  // counted by the caller
        if (code == kIicr || code == kIicw || code == kGpior || code == kGpiow) return 4;
        return 0;  // VER: every stage
    }

    void CheckNothingForbidden(const PassOutcome& outcome, const std::vector<const Recorder::Report*>& out) {
        // Stage of each request: LOAD 1; the FLW2 of the first flash write and
        // RESET 2; the FLW2 from the SPIROM's address on 3; release commands 4.
        int lastStage = 0;
        bool spiromWrite = false;
        // Counts block starts per address within one flash write, so a block may be attempted at
        // most three times before the write must give up.
        std::map<uint32_t, int> attempts;  // block address -> block starts in this flash write
        for (size_t i = 0; i < out.size(); ++i) {
            const Recorder::Report& r = *out[i];
            const uint8_t code = r.bytes[1];
            const uint8_t stat = r.bytes[3];
            // A flash start (step 0) begins a new write, and its retries are counted afresh.
            if (code == kFlw2 && stat == 0) attempts.clear();
            if (code == kFlw2 && stat == 1) {
                const uint32_t address = GetU32(r.bytes + 4);
                if (address >= kSpiRomAddress) spiromWrite = true;
                if (++attempts[address] > 3) Fail("a fourth attempt of the block at " + std::to_string(address));
            }
            // A second flash start after the FPGA stage is taken as the SPIROM write, even before
            // a block address at or above the SPIROM address shows it.
            if (code == kFlw2 && stat == 0 && lastStage >= 2) spiromWrite = true;  // the second flash start
            int stage = StageOf(r, spiromWrite ? 3 : 2);
            // A RESET always counts as stage 2, even after the SPIROM write has begun.
            if (code == kReset) stage = 2;
            if (stage == 0) continue;
            // Stages may only rise: a request of an earlier stage after a later one is reported.
            if (stage < lastStage)
                Fail("a request of stage " + std::to_string(stage) + " after stage " + std::to_string(lastStage));
            lastStage = std::max(lastStage, stage);
        }
        if (outcome.kind == PassOutcome::Kind::StageFailed) {
            const int failed = static_cast<int>(outcome.failedStage);
            // A failed stage must be the last one with requests; for example, an FPGA failure
            // followed by a SPIROM block start is reported.
            if (lastStage > failed) {
                Fail("requests of stage " + std::to_string(lastStage) + " after stage " + std::to_string(failed) +
                     " failed");
            }
            // No reset after a failed FPGA write.
            if (failed == 2) {
                bool resetSent = false;
                for (const auto* r : out) resetSent = resetSent || r->bytes[1] == kReset;
                // A reset after a failed FPGA write is allowed only when the log shows "download
                // end"; without a read log this check is skipped.
                if (resetSent && !m_lines.empty() && !Contains(m_lines, "download end")) {
                    Fail("a reset after an FPGA write that did not end");
                }
            }
        }
    }

    PassResult& m_result;
};

}  // namespace

PassResult RunPass(const Schedule& s) {
    PassResult result;
    Checker checker(result);
    // A fault code of 0 marks a fault text that did not parse.
    for (const sim::Fault& fault : s.faults) {
        if (fault.code == 0) checker.Fail("the schedule holds a fault text that does not parse");
    }
    bool blindSpot = false;
    for (const sim::Fault& fault : s.faults) blindSpot = blindSpot || IsBlindSpot(fault);

    // A sanitizer's runtime starts a thread of its own with the first thread
    // of the process: it is there before the count, for good.
    static std::once_flag firstThread;
    // Starting and joining one thread before the first count lets such a runtime thread exist on
    // both counts, so it is not taken for a leak.
    std::call_once(firstThread, [] { std::thread([] {}).join(); });
    const ProcessResources before = CountProcessResources();
    {
        // Everything in this block is destroyed before the second count; the declaration order
        // makes the dialog go first, then the view, trace and recorder, and the bus, clock, images
        // and directory last.
        ScopedWorkingDirectory directory;
        const Images images(s);
        platform::ScopedVirtualClock clock;
        sim::ScopedSimBus bus;

        sim::BoxConfig config;
        config.path = L"sim:1209:0001:SIM0001";
        config.serialNumber = L"SIM0001";
        config.mainVersion = 5009;
        config.departureMs = s.departureMs;
        config.presence = s.presence;
        // The box starts in its loader instead of its main program.
        if (s.startsInLoader) config.mode = sim::Mode::Loader;
        sim::SimBox& box = bus->AddBox(config);
        if (s.openRefusal == Schedule::OpenRefusal::PermissionDenied) {
            bus->SetOpenFailure(config.path, L"permission denied", platform::HidOpenError::PermissionDenied);
        } else if (s.openRefusal == Schedule::OpenRefusal::AnotherInstance) {
            bus->SetOpenFailure(config.path, L"held", platform::HidOpenError::AnotherInstance);
        }
        for (const sim::Fault& fault : s.faults) box.AddFault(fault);
        sim::SimBox* second = nullptr;
        if (s.secondBox) {
            sim::BoxConfig other;
            // A twin has the same serial number as the first box, so only its path differs.
            other.serialNumber = s.twin ? L"SIM0001" : L"SIM0002";
            other.path = L"sim:1209:0001:" + other.serialNumber;
            other.departureMs = s.departureMs;
            second = &bus->AddBox(other);
        }
        // With the first box absent, the second is the first listed: the one updated.
        const bool secondIsFirst = second != nullptr && s.presence == sim::Presence::Absent;
        sim::SimBox& target = secondIsFirst ? *second : box;
        const sim::Presence targetPresence = secondIsFirst ? sim::Presence::OnBus : s.presence;
        const std::wstring targetPath = target.Config().path;
        const std::string logName = "ZEMKRUpdate-" + Narrow(target.Config().serialNumber) + ".log";

        Recorder recorder(*clock);
        const ScopedTrace trace(&recorder);
        TestDialogView view(*clock);
        {
            // The view serves as both the message port and the controls, and the recorder is set
            // as the pass observer before the first press.
            CRUpdate2Dlg dialog(view, view);
            dialog.SetPassObserver(&recorder);
            dialog.OnInitDialog();
            dialog.OnBnClickedUpdate();

            auto finalPosted = [&view] {
                for (WPARAM state : view.States()) {
                    if (state == UPDATE_STATE_SUCCEEDED || state == UPDATE_STATE_FAILED) return true;
                }
                return false;
            };
            // A press after the pass has ended starts the next pass, as it
            // should: the moments that matter lie before the final state.
            if (s.action != UserAction::None) {
                // Advancing the virtual clock to the action time; pumping then brings the dialog
                // up to date with what the worker posted meanwhile.
                platform::Sleep(s.actionAtMs);
                view.PumpPending(dialog);
                // Once a final state is already posted the action is dropped, so a press cannot
                // start a second pass here.
                switch (finalPosted() ? UserAction::None : s.action) {
                    case UserAction::WindowClose:
                        dialog.OnClose();
                        break;
                    case UserAction::CloseButton:
                        dialog.OnBnClickedClose();
                        break;
                    case UserAction::UpdateAgain:
                        dialog.OnBnClickedUpdate();
                        break;
                    case UserAction::None:
                        break;
                }
            }
            // A pass counts as started if a worker exists or a state was posted, since a short
            // pass may already have ended.
            const bool passStarted = dialog.HasWorker() || !view.States().empty();
            if (passStarted && !finalPosted()) view.PumpUntilFinalState(dialog);
            // Gives a remembered press time to post a second busy state, which the count below
            // would catch.
            platform::Sleep(2000);  // anything a remembered press would start shows by now
            view.PumpPending(dialog);

            const std::vector<WPARAM> states = view.States();
            result.passRan = !states.empty();
            const size_t busy = static_cast<size_t>(std::count(states.begin(), states.end(), UPDATE_STATE_BUSY));
            if (busy > 1) checker.Fail("a second pass started (" + std::to_string(busy) + " busy states)");
            // A run pass must post exactly two states, busy then one final state.
            if (result.passRan && (states.size() != 2 || states[0] != UPDATE_STATE_BUSY)) {
                checker.Fail("the dialog's states are not busy then one final state");
            }

            // The dialog ends when asked (once more, if the first request came during the pass).
            if (!view.endResult) dialog.OnBnClickedClose();
            if (view.endResult != IDCANCEL) checker.Fail("the dialog did not end when asked");
            if (dialog.HasWorker()) checker.Fail("the worker is still there after the dialog ended");
            if (!result.passRan && !target.ReceivedReports().empty()) {
                checker.Fail("the box got requests although no pass ran");
            }
        }

        if (result.passRan) {
            if (!recorder.outcome) {
                checker.Fail("the pass told no outcome");
            } else {
                const PassOutcome& outcome = *recorder.outcome;
                result.succeeded = outcome.kind == PassOutcome::Kind::Succeeded;
                result.outcome = recorder.texts.empty() ? "" : Narrow(recorder.texts.back());
                checker.CheckTexts(outcome, recorder.texts);
                // The refusal was set on the first box's path, so when the second box is the
                // target it is passed as Other.
                checker.CheckLog(outcome, Narrow(targetPath),
                                 secondIsFirst ? Schedule::OpenRefusal::Other : s.openRefusal,
                                 directory.Exists(logName), directory.Read(logName));
                checker.CheckWire(outcome, recorder, target.ReceivedReports());
                // Box contents are judged only for a target on the bus.
                if (targetPresence == sim::Presence::OnBus) checker.CheckBox(outcome, target, images, blindSpot);
                if (outcome.kind == PassOutcome::Kind::NotOpened && targetPresence == sim::Presence::OnBus) {
                    checker.Fail("a box on the bus was not opened");
                }
                if (outcome.kind != PassOutcome::Kind::NotOpened && targetPresence != sim::Presence::OnBus) {
                    checker.Fail("a box that is absent or does not open was updated");
                }
                // mustSucceed is set by the schedule when every fault is one the update retries
                // past.
                if (s.mustSucceed && !result.succeeded) {
                    checker.Fail("faults the update retries past made the pass fail");
                }
            }
        }
        // Unless it is the target, a second box must never be touched.
        if (second != nullptr && !secondIsFirst && !second->ReceivedReports().empty()) {
            checker.Fail("the second box on the bus got requests");
        }
    }
    const ProcessResources after = CountProcessResources();
    // Counts compared as optionals, so a count that could not be read on one side also differs.
    if (after.threads != before.threads) {
        checker.Fail("threads: " + std::to_string(before.threads.value_or(0)) + " before, " +
                     std::to_string(after.threads.value_or(0)) + " after");
    }
    if (after.descriptors != before.descriptors) {
        checker.Fail("descriptors: " + std::to_string(before.descriptors.value_or(0)) + " before, " +
                     std::to_string(after.descriptors.value_or(0)) + " after");
    }
    return result;
}

std::string Report(const Schedule& schedule, const PassResult& result) {
    std::ostringstream out;
    out << Describe(schedule);
    out << "  outcome: " << (result.passRan ? result.outcome : "no pass ran") << "\n";
    for (const std::string& violation : result.violations) out << "  VIOLATION: " << violation << "\n";
    // The seed alone reproduces the schedule, and so the run.
    out << "  rerun alone: zemk_random_passes --seed " << schedule.seed << "\n";
    return out.str();
}

}  // namespace random_pass
