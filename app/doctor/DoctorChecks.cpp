/*
 * Gathers the doctor's findings in a fixed order: the system's checks (or one note on a simulated
 * bus), the log folder, the sleep inhibitor, then for each listed box a listing finding followed
 * by either an indistinguishable-twin block or the open-and-VER checks. Each finding carries a
 * verdict: Blocks marks what stops an update, Note what it works around. Every box finding is
 * copied from a base that holds the box's shown serial and port, so each one names its box.
 * DoctorExitStatus then ranks no box first, any blocking finding next, and success last.
 */
#include "app/doctor/DoctorChecks.h"

#include <memory>

#include "app/fleet/ListedBox.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/PassProtection.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/OpenFailureReport.h"
#include "device/Device.h"
#include "platform/FileNames.h"
#include "platform/Text.h"
#include "platform/WritableFile.h"
#include "transfer/UpdateImage.h"

namespace {

using Verdict = DoctorFinding::Verdict;

// Dotted major.minor.patch from SplitVersion's parts, e.g. parts 2, 1 and 0 give "2.1.0".
std::string VersionText(uint32_t version) {
    const VersionParts parts = SplitVersion(version);
    return std::to_string(parts.major) + "." + std::to_string(parts.minor) + "." + std::to_string(parts.patch);
}

// The remedy of refused access without its lead-in and last line feed.
std::string AccessFix() {
    std::string fix = platform::HidAccessRemedy();
    const std::string lead = "To fix: ";
    // compare returns 0 only when the text starts with the lead-in; a remedy without it keeps its
    // first words.
    if (fix.compare(0, lead.size(), lead) == 0) fix.erase(0, lead.size());
    while (!fix.empty() && fix.back() == '\n') fix.pop_back();
    return fix;
}

DoctorFinding LogFolder(const DoctorOptions& options) {
    DoctorFinding finding{.check = "log-folder"};
    // An empty logDir is shown as the current folder, and its path is built from the empty text.
    const std::string shown = options.logDir.empty() ? "the current folder" : options.logDir;
    // Without --log-dir a log that cannot be saved is printed instead; with
    // it, the update refuses to start.
    const Verdict failing = options.logDir.empty() ? Verdict::Note : Verdict::Blocks;
    const std::filesystem::path path = platform::PathFromText(platform::FromUtf8(options.logDir));
    std::wstring reason;
    std::string problem;
    // The write probe runs only on a folder that opens; any problem text fails the finding, and an
    // empty one passes it.
    if (!platform::WritableFolder::Open(path, &reason)) {
        problem = "cannot be opened: " + platform::ToUtf8(reason);
    } else {
        problem = options.probe->FolderWriteProblem(path);
    }
    if (problem.empty()) {
        finding.found = shown + " takes the device logs";
        return finding;
    }
    finding.verdict = failing;
    finding.found = shown + " " + problem;
    if (failing == Verdict::Blocks) {
        finding.fix = "name a folder this user can write: --log-dir DIR";
    } else {
        finding.found += "; a device log that cannot be saved is printed instead";
    }
    return finding;
}

// Takes the guard and gives it straight back, so the check leaves the machine as it found it; a
// refusal is only a Note, never Blocks.
DoctorFinding SleepInhibitor(IPassSleepGuard& guard) {
    DoctorFinding finding{.check = "sleep-inhibitor"};
    std::wstring reason;
    if (guard.Acquire(&reason)) {
        guard.Release();
        finding.found = "the machine can be kept awake during an update (taken and given back)";
        return finding;
    }
    finding.verdict = Verdict::Note;
    finding.found = "cannot keep the machine awake (" + platform::ToUtf8(reason) +
                    "); updates still run: keep it from sleeping meanwhile";
    return finding;
}

// Whether the system's checks already said why the box's node stays closed.
bool Explained(const std::vector<DoctorFinding>& findings, const std::string& serial) {
    // Only a blocking node-access finding for the same shown serial counts; a node-access Note
    // does not.
    for (const DoctorFinding& finding : findings) {
        if (finding.check == "node-access" && finding.serial == serial && finding.verdict == Verdict::Blocks) {
            return true;
        }
    }
    return false;
}

// The checks of one box that no other box hides: the open under its lock and VER.
void CheckOpenedBox(const ListedBox& listed, DoctorFinding base, const std::string& programName,
                    std::vector<DoctorFinding>& findings) {
    // base is taken by value, so the port learned at the open reaches only this box's findings.
    const std::shared_ptr<CDevice> box = MakeBoxDevice(listed);
    // A negative Open result is a failure; the port may already be known from the attempt, so the
    // failure names it too.
    if (box->Open() < 0) {
        if (!box->GetBoxIdentity().port.empty()) base.port = Shown(box->GetBoxIdentity().port);
        DoctorFinding failure = base;
        failure.verdict = Verdict::Blocks;
        // A lock held elsewhere is reported under box-lock, the same check a successful open
        // reports, so both outcomes read under one name.
        if (box->GetOpenFailure() == platform::HidOpenError::AnotherInstance) {
            failure.check = "box-lock";
            failure.found = "another instance holds the box: " + platform::ToUtf8(box->GetOpenFailureDetail());
            failure.fix = "let the other instance finish (or end it), then run the update";
        } else {
            failure.check = "hid-open";
            failure.found = OpenFailureReason(*box) + ": " + platform::ToUtf8(box->GetOpenFailureDetail());
            // Permission denied points to node-access when that check already blocked for this
            // serial, and otherwise to the platform remedy; every other error takes the open
            // report's next step.
            if (box->GetOpenFailure() != platform::HidOpenError::PermissionDenied) {
                failure.fix = OpenFailureNextStep(*box);
            } else if (Explained(findings, base.serial)) {
                failure.fix = "as node-access says above";
            } else {
                failure.fix = AccessFix();
            }
        }
        findings.push_back(failure);
        return;
    }
    (void)box->TakeNotes();  // the lock file's remarks are the lock-folder check's
    if (!box->GetBoxIdentity().port.empty()) base.port = Shown(box->GetBoxIdentity().port);
    DoctorFinding lock = base;
    lock.check = "box-lock";
    lock.found = "opened; no other instance holds the box";
    findings.push_back(lock);

    DoctorFinding program = base;
    program.check = "program";
    uint32_t version = 0;
    if (!box->ReadVersion(version)) {
        program.verdict = Verdict::Blocks;
        program.found = "opened, but the box did not answer VER";
        program.fix = "unplug the box, plug it in again and run --doctor again";
    } else if (static_cast<int32_t>(version) < 0) {  // no loader --recover would take, as the update decides it
        program.verdict = Verdict::Blocks;
        program.found = "the box answered VER with " + std::to_string(version) + ", no version this tool knows";
        program.fix = "check that the box is a ZEMK R4 B";
    } else if (static_cast<int32_t>(version) < LoaderVersionLimit) {  // as the update decides it
        program.check = "loader";
        program.verdict = Verdict::Blocks;
        program.found = "the box runs its loader (version " + VersionText(version) +
                        "): an earlier update was cut off; a plain update refuses it";
        program.fix = programName + " --cli --recover" + (base.serial.empty() ? "" : " --serial " + base.serial) +
                      " (finishes it through the loader)";
    } else {
        program.found = "runs its main program " + VersionText(version);
    }
    // Closed once VER has answered or failed, before the program finding is pushed; the
    // failed-open path returns earlier and has nothing to close.
    box->Close();
    findings.push_back(program);
}

void CheckBoxes(const std::vector<ListedBox>& boxes, const std::string& program, std::vector<DoctorFinding>& findings) {
    for (const ListedBox& listed : boxes) {
        // Every finding of this box starts from this base: serial always, port only when the
        // listing knows it.
        DoctorFinding base{.serial = Shown(listed.serialNumber)};
        if (listed.info.box.IsKnown()) base.port = Shown(listed.info.box.port);
        DoctorFinding shown = base;
        shown.check = "listed";
        shown.found = Shown(listed.info.path) + ", input reports " + std::to_string(listed.info.inputReportLength) +
                      " bytes, output reports " + std::to_string(listed.info.outputReportLength) + " bytes";
        findings.push_back(shown);
        bool twin = false;
        // Entries are compared by address, so a box is never its own twin; both boxes of a
        // matching pair get the block.
        for (const ListedBox& other : boxes) twin = twin || (&other != &listed && CannotTellApart(other, listed));
        if (twin) {
            // Not opened: which of the two an open takes cannot be known.
            DoctorFinding apart = base;
            apart.check = "indistinguishable";
            apart.verdict = Verdict::Blocks;
            apart.found =
                "another box on the bus has the same serial number and no port tells them apart; "
                "--serial cannot choose between them and several-box updates refuse both";
            apart.fix = "unplug every box with serial number " + (base.serial.empty() ? "-" : base.serial) +
                        " but one, update it, then the next";
            findings.push_back(apart);
            // A twin skips the open and VER checks entirely.
            continue;
        }
        CheckOpenedBox(listed, base, program, findings);
    }
}

}  // namespace

DoctorResult RunDoctorChecks(const DoctorOptions& options) {
    DoctorResult result;
    // The bus is listed once; the same list feeds both the system checks' device infos and the
    // per-box checks.
    const std::vector<ListedBox> boxes = ListTargetBoxes();
    result.boxes = boxes.size();
    if (options.simulatedBus) {
        result.findings.push_back(DoctorFinding{.check = "platform",
                                                .verdict = Verdict::Note,
                                                .found = "not checked: simulated bus (the system's own checks)"});
    } else {
        std::vector<platform::HidDeviceInfo> listed;
        for (const ListedBox& box : boxes) listed.push_back(box.info);
        // Assignment, not append: the system's findings come first and every later check is
        // appended after them.
        result.findings = options.probe->CheckSystem(listed);
    }
    result.findings.push_back(LogFolder(options));
    result.findings.push_back(SleepInhibitor(*options.sleepGuard));
    CheckBoxes(boxes, options.program, result.findings);
    return result;
}

int DoctorExitStatus(const DoctorResult& result) {
    // No box outranks everything else: with zero boxes the exit is device-not-detected even when
    // the log folder blocks, and Notes never change the status.
    if (result.boxes == 0) return kExitDeviceNotDetected;
    for (const DoctorFinding& finding : result.findings) {
        if (finding.verdict == Verdict::Blocks) return kExitStageFailed;
    }
    return kExitSucceeded;
}
