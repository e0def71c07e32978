// The words the terminal modes share about a box and its pass: the title
// line, text from a box made safe to print, stage names, the lines for a
// missing box and where a device log went. One home, so that the single-box
// view, the several-box board, the station, --list, --status and --identify
// say the same thing the same way.
#pragma once

#include <string>
#include <vector>

#include "app/pass/UpdatePassObserver.h"
#include "platform/Text.h"

class CDevice;
struct SaveLogResult;

// "ZEMK R4 B Update 1.0.1": the dialog's title, the first line of every pass shown in a terminal.
std::string TitleLine();

// Text from a box as --list shows it: control characters and backslash as
// \xNN, UTF-8 (an escape sequence in a serial number cannot drive the terminal).
std::string Shown(const std::wstring& text);
// The same, or "-" for an empty text (a column of --list and --status).
std::string ShownOrDash(const std::wstring& text);

// The stage as the terminal names it: "uCOM", "FPGA", "SPIROM", "Release No.",
// "update mark" (several boxes: the mark before the first stage).
const char* StageName(PassStage stage);

// "No ZEMK R4 B box was found on the USB bus" and, for one serial number,
// "No ZEMK R4 B box with serial number SN1 was found on the USB bus", without
// the full stop: each mode ends the sentence and adds what to do next.
std::string NoBoxText();
std::string NoBoxWithSerialText(const std::string& serialNumber);
// One of the two as a whole line: with `serialNumber` empty, the first.
std::string NoBoxLine(const std::string& serialNumber);

// Where a save of a box's device log went. `where` is the log file's full
// path (in the current directory); `problem` is empty when it was written,
// else the path and the reason; `line` says either in one sentence:
// "The device log was appended to /path/ZEMKRUpdate-SN1.log" or
// "The device log could not be written to /path/...: reason (it stays in memory only)".
struct LogSaveText {
    bool written = false;
    std::string where;
    std::string problem;
    std::string line;
};
LogSaveText DescribeLogSave(const SaveLogResult& saved);

// Where a pass's wire trace went (--trace), one line without its line feed:
// "Trace of SN0001: /path/wire-SN0001-1.txt". `boxName` is the box as the
// mode names it (already shown safe); `traceFile` as the tool named the file,
// given in full from the current directory. `boxName` empty: no box was
// opened, "Trace: /path/wire.txt".
std::string TraceWentLine(const std::string& boxName, const std::string& traceFile);

// A device log that could not be saved, so that it is not lost: a line that
// says so, then every line the log holds, each escaped as text from a box is
// (Shown). For standard error, after DescribeLogSave's line.
std::vector<std::string> UnsavedLogLines(const CDevice& box);
