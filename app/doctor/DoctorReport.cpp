/*
 * Turns the findings of RunDoctorChecks into terminal lines and, when asked, into --json check
 * events. RunDoctor runs the checks once, hands back the box count, emits the events, then prints
 * each finding on `out` while counting those that block. The closing line is chosen from the exit
 * status: the no-box line goes to `err`, otherwise one summary line goes to `out`. Notes never
 * count as blocking, so a run with only notes still reads "Nothing blocks an update."
 */
#include "app/doctor/DoctorReport.h"

#include "app/events/EventStream.h"
#include "app/pass/ExitStatus.h"
#include "app/terminal/BoxText.h"

namespace {

// The lowercase verdict name carried by a check event; a value outside the enum falls back to
// "blocks".
const char* VerdictName(DoctorFinding::Verdict verdict) {
    switch (verdict) {
        case DoctorFinding::Verdict::Ok:
            return "ok";
        case DoctorFinding::Verdict::Note:
            return "note";
        case DoctorFinding::Verdict::Blocks:
            return "blocks";
    }
    return "blocks";
}

// Each word is padded to six characters so check names line up in the terminal; a value outside
// the enum prints "?".
const char* VerdictWord(DoctorFinding::Verdict verdict) {
    switch (verdict) {
        case DoctorFinding::Verdict::Ok:
            return "ok    ";
        case DoctorFinding::Verdict::Note:
            return "note  ";
        case DoctorFinding::Verdict::Blocks:
            return "BLOCKS";
    }
    return "?     ";
}

// Seven spaces: the six-character verdict word plus its space, so fix lines start under the check
// name.
constexpr const char* kFixIndent = "       ";

}  // namespace

std::string FindingLines(const DoctorFinding& finding) {
    std::string text = std::string(VerdictWord(finding.verdict)) + " " + finding.check;
    if (!finding.serial.empty()) text += " " + finding.serial;
    if (!finding.port.empty()) text += " at " + finding.port;
    text += ": " + finding.found + "\n";
    // One indented line per fix line: a fix of "install it\nreload" gives two lines, a trailing
    // line feed adds no empty one, and an empty fix adds none.
    for (size_t start = 0; start < finding.fix.size();) {
        size_t end = finding.fix.find('\n', start);
        if (end == std::string::npos) end = finding.fix.size();
        text += kFixIndent + finding.fix.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return text;
}

void EmitFindings(EventStream& events, const DoctorResult& result) {
    for (const DoctorFinding& finding : result.findings) {
        // The finding's strings are already shown as --list shows a box's.
        const EventBox box{finding.serial, finding.port};
        events.EmitCheck(finding.check, VerdictName(finding.verdict), finding.found, finding.fix,
                         finding.serial.empty() ? nullptr : &box);
    }
}

int RunDoctor(std::ostream& out, std::ostream& err, const DoctorOptions& options, const std::string& selectedSerial,
              EventStream* events, size_t* boxes) {
    const DoctorResult result = RunDoctorChecks(options);
    if (boxes != nullptr) *boxes = result.boxes;
    if (events != nullptr) EmitFindings(*events, result);
    size_t blocking = 0;
    for (const DoctorFinding& finding : result.findings) {
        out << FindingLines(finding);
        if (finding.verdict == DoctorFinding::Verdict::Blocks) ++blocking;
    }
    const int status = DoctorExitStatus(result);
    // `out` is flushed first so the findings come before the no-box line when both streams reach
    // one terminal.
    if (status == kExitDeviceNotDetected) {
        out << std::flush;
        err << NoBoxLine(selectedSerial) << '\n';
    } else if (blocking == 0) {
        out << "Nothing blocks an update.\n";
    } else {
        out << blocking << (blocking == 1 ? " finding blocks" : " findings block") << " an update; fix "
            << (blocking == 1 ? "it" : "them") << " as shown, then run --doctor again.\n";
    }
    out << std::flush;
    return status;
}
