// What the several-boxes mode knows of one box: what its row shows while the
// pass runs, and what the summary and the JSON report say after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/pass/UpdatePassObserver.h"
#include "platform/Clock.h"

struct BoxPassRecord {
    enum class Result {
        Pending,    // not ended yet
        Succeeded,  // every stage succeeded
        Failed,     // a stage failed (failedStage)
        NotOpened,  // found, but it did not open
        Refused,    // another box on the bus cannot be told apart from it: not touched
        Absent,     // named with --serial, not on the bus
        Stopped,    // a stop signal came before the pass changed the box: left as it was
        UpToDate,   // it held this release already: left as it was (--skip-current)
    };

    // The box as the user knows it: its serial number and its port as
    // --list shows text from a box (control characters as \xNN), UTF-8.
    std::string serial;
    std::string port;        // empty while not known (a real bus tells it at the open)
    std::string devicePath;  // where the port is not known
    bool showPort = false;   // the serial number repeats or is empty: rows name the port too

    // The row.
    std::string stage;      // "uCOM", "FPGA", "SPIROM", "Release No."; empty before the first
    int64_t total = 0;      // bytes of the stage
    int64_t position = 0;   // bytes sent so far
    std::string state;      // the last status text, or what the pass waits for
    bool changing = false;  // the pass is inside its change window (a stop waits for it)

    // The summary.
    Result result = Result::Pending;
    std::string failedStage;  // the stage that failed (Failed), or why (NotOpened, Refused)
    // Why it failed, in plain words ("no answer to FLW2 within 5 s"), and the
    // one thing to do next ("run the update again"); empty: not known / not failed.
    std::string failureReason;
    std::string nextStep;
    uint32_t startTick = 0;  // platform::GetTickCount at the pass's start
    uint32_t endTick = 0;
    platform::LocalTime startTime;
    platform::LocalTime endTime;
    std::optional<uint32_t> versionBefore;  // the first VER answer: what the box ran before
    std::optional<uint32_t> versionAfter;   // the last VER answer: what it runs after
    std::optional<BoxRelease> releaseBefore;
    std::optional<BoxRelease> releaseAfter;
    std::string logFile;     // the log file written after a failure; empty: none
    std::string logProblem;  // why the log could not be written; empty: none
    std::string traceFile;   // the pass's wire trace (--trace); empty: none

    // "SN0001", or "SN0001 @ 2" where the port tells the box.
    std::string Name() const;
    double Seconds() const { return static_cast<double>(static_cast<uint32_t>(endTick - startTick)) / 1000.0; }
};

// "succeeded", "failed", "not opened", "refused", "absent", "stopped", "up to date", "running".
const char* ResultName(BoxPassRecord::Result result);
// "0.5.9" (SplitVersion), "loader 0.1.1" for a loader's version, or "-" for none.
std::string VersionText(const std::optional<uint32_t>& version);
// The two halves of VersionText: "main program" or "loader" (a VER answer
// below LoaderVersionLimit is the loader's), and "0.5.9".
const char* ProgramKind(uint32_t version);
std::string VersionNumberText(uint32_t version);
// "1.0.1", or "-" for none.
std::string ReleaseText(const std::optional<BoxRelease>& release);
// "2026-12-17T11:05:43".
std::string TimeText(const platform::LocalTime& time);
// "2026-12-17T11:05:43+01:00" (ISO 8601 with the UTC offset; "+00:00" for UTC).
std::string TimeWithOffsetText(const platform::LocalTime& time);
