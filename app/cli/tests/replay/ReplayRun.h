// Passes of the tool recorded with --trace on the virtual clock, and the
// stored traces of failing passes that replay in the tests: what each was
// made with and what its pass came to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace replay_test {

// What one --cli run came to, all of it taken on a fresh virtual clock in a
// fresh working directory.
struct RecordedPass {
    int status = -1;
    std::string terminal;    // what it printed, out then err; the working directory shown as "."
    std::string deviceLog;   // the box's log file; empty when none was written
    std::string trace;       // the file --trace wrote, stamped in virtual milliseconds
    uint64_t elapsedMs = 0;  // virtual time from the start to the end of the run
};

// Runs zemk-r4b-update --cli with `arguments` and a --trace of its own.
RecordedPass RunTracedPass(const std::vector<std::string>& arguments);

// One stored trace: a failing pass of the built-in box with the built-in
// images, kept small by faults that end the pass early.
struct StoredCase {
    const char* name;  // <name>.trace and <name>.outcome in the traces folder
    std::vector<std::string> faults;
    const char* about;
};
const std::vector<StoredCase>& StoredCases();

// The outcome file beside a stored trace: the faults, the exit status, the
// virtual milliseconds, the terminal text and the device log.
std::string OutcomeText(const StoredCase& stored, const RecordedPass& pass);
bool ParseOutcome(const std::string& text, RecordedPass& pass, std::string& error);

std::string ReadFile(const std::filesystem::path& fileName);
// ReadFile with every "\r\n" read as "\n" (a checkout that ends lines so).
std::string ReadTextFile(const std::filesystem::path& fileName);
bool WriteFile(const std::filesystem::path& fileName, const std::string& bytes);

}  // namespace replay_test
