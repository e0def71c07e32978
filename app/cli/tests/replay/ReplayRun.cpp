/*
 * Runs the tool with --cli on a virtual clock, in a fresh working directory and with a trace of
 * its own, and gathers the exit status, terminal text, device log and trace in a form that reads
 * the same on every system. StoredCases lists the failing passes whose traces are kept.
 * OutcomeText writes what a pass came to, and ParseOutcome reads it back using the same keys and
 * marks, so the two must change together.
 */
#include "app/cli/tests/replay/ReplayRun.h"

#include <fstream>
#include <sstream>

#include "app/cli/tests/CliRun.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"

namespace replay_test {

namespace {

constexpr const char* kTraceName = "pass.trace";
// The terminal section must come before the device log section, or ParseOutcome rejects the file.
constexpr const char* kTerminalMark = "@@ terminal\n";
constexpr const char* kLogMark = "@@ device log\n";

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again; "a\r\n\r\n" becomes "a\n\n". An empty `from` would match everywhere, so it replaces
// nothing.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "key value\n" at the start of `text`; the value, or empty.
std::string Value(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && line.rfind("@@", 0) != 0) {
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

}  // namespace

RecordedPass RunTracedPass(const std::vector<std::string>& arguments) {
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    std::vector<std::string> all = {"--cli"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.insert(all.end(), {"--trace", kTraceName});
    GrantingSleepGuard awake;
    ToolHooks hooks;
    hooks.sleepGuard = &awake;
    // Trace stamps come from the same virtual clock as elapsedMs, so both are in virtual
    // milliseconds.
    hooks.traceClock = [&clock] { return clock->ElapsedMs(); };
    const CliRun run = RunCli(all, hooks);

    RecordedPass pass;
    pass.elapsedMs = clock->ElapsedMs();
    pass.status = run.status;
    // The same text on every system: the folder as "./", lines ended by "\n".
    pass.terminal = run.out + run.err;
    const std::string folder = directory.Path().string();
    // The folder followed by a separator is replaced first, so "C:\w\f" becomes "./f" and not
    // ".\f"; the bare folder is replaced after that.
    ReplaceAll(pass.terminal, folder + static_cast<char>(std::filesystem::path::preferred_separator), "./");
    ReplaceAll(pass.terminal, folder, ".");
    pass.trace = directory.Read(kTraceName);
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
        // The device log is every file whose name starts with "ZEMKRUpdate-", joined in the
        // directory's iteration order; it stays empty when no such file exists.
        if (entry.path().filename().string().rfind("ZEMKRUpdate-", 0) == 0) pass.deviceLog += ReadFile(entry.path());
    }
    // Line ends are changed only after every piece has been gathered, so "\r\n" that comes from a
    // file is also turned into "\n".
    for (std::string* text : {&pass.terminal, &pass.deviceLog, &pass.trace}) ReplaceAll(*text, "\r\n", "\n");
    return pass;
}

// Built once on the first call, so the returned reference stays valid for the rest of the program.
const std::vector<StoredCase>& StoredCases() {
    static const std::vector<StoredCase> cases = {
        {"loader-never-back",
         {"LOAD.run#1=noreturn"},
         "the loader is sent, the box restarts into it and never comes back: the tool gives up after its bound"},
        {"loader-back-late",
         {"LOAD.run#1=return:20000", "LOAD.start#2=noanswer"},
         "the box comes back running the loader after 20 s (long after the pause, within the bound), then "
         "does not answer the start of the main program's transfer"},
        {"loader-crc",
         {"LOAD.end#1=crc"},
         "the box reports a CRC error at the end of the loader's transfer; it never restarts"},
    };
    return cases;
}

std::string OutcomeText(const StoredCase& stored, const RecordedPass& pass) {
    std::string text = "# What the pass recorded in " + std::string(stored.name) +
                       ".trace came to; written by zemk_record_traces.\n# " + stored.about + "\n";
    // With no faults this line is just "faults".
    text += "faults";
    for (const std::string& fault : stored.faults) text += " " + fault;
    text += "\nstatus " + std::to_string(pass.status) + "\n";
    text += "elapsed-ms " + std::to_string(pass.elapsedMs) + "\n";
    text += kTerminalMark + pass.terminal;
    text += kLogMark + pass.deviceLog;
    return text;
}

bool ParseOutcome(const std::string& text, RecordedPass& pass, std::string& error) {
    const size_t terminal = text.find(kTerminalMark);
    const size_t log = text.find(kLogMark);
    const std::string status = Value(text, "status");
    const std::string elapsed = Value(text, "elapsed-ms");
    if (terminal == std::string::npos || log == std::string::npos || log < terminal || status.empty() ||
        elapsed.empty()) {
        error = "not an outcome file (status, elapsed-ms, @@ terminal, @@ device log)";
        return false;
    }
    // A value that is not a number makes std::stoi or std::stoull throw instead of returning
    // false.
    pass.status = std::stoi(status);
    pass.elapsedMs = std::stoull(elapsed);
    const size_t terminalStart = terminal + std::string(kTerminalMark).size();
    pass.terminal = text.substr(terminalStart, log - terminalStart);
    // The device log is everything after its mark, up to the end of the text.
    pass.deviceLog = text.substr(log + std::string(kLogMark).size());
    return true;
}

std::string ReadFile(const std::filesystem::path& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string ReadTextFile(const std::filesystem::path& fileName) {
    std::string text = ReadFile(fileName);
    ReplaceAll(text, "\r\n", "\n");
    return text;
}

bool WriteFile(const std::filesystem::path& fileName, const std::string& bytes) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.close();
    // Checked after close, so this is false if opening, writing or flushing failed.
    return static_cast<bool>(file);
}

}  // namespace replay_test
