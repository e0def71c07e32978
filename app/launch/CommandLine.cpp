/*
 * Turns argv[1..] into CommandLineOptions in two steps. ParseCommandLine walks the arguments once,
 * matching each against the flag table kFlags and the value table kValues, writing the result
 * through member pointers, and stops at the first malformed argument. CheckCombination then
 * rejects option sets that contradict each other or lack an option they need. Errors come back as
 * text in ParsedCommandLine, together with the options read so far. UsageText wraps the option
 * listing from OptionLines in the synopsis and the exit-status text.
 */
#include "app/launch/CommandLine.h"

#include <string>
#include <utility>

#include "app/launch/OptionHelp.h"

namespace {

// One on/off option: its names and the CommandLineOptions member it sets, written through a member
// pointer so that one loop serves every flag.
struct FlagOption {
    const char* longName;
    const char* shortName;  // null: none
    bool CommandLineOptions::*flag;
};

// FindFlag searches this in order, and the first entry whose name matches wins.
constexpr FlagOption kFlags[] = {
    {"--cli", nullptr, &CommandLineOptions::cli},         {"--simulate", nullptr, &CommandLineOptions::simulate},
    {"--list", nullptr, &CommandLineOptions::list},       {"--help", "-h", &CommandLineOptions::help},
    {"--version", "-V", &CommandLineOptions::version},    {"--all", nullptr, &CommandLineOptions::all},
    {"--recover", nullptr, &CommandLineOptions::recover}, {"--status", nullptr, &CommandLineOptions::status},
    {"--doctor", nullptr, &CommandLineOptions::doctor},   {"--watch", nullptr, &CommandLineOptions::watch},
    {"--force", nullptr, &CommandLineOptions::force},     {"--skip-current", nullptr, &CommandLineOptions::skipCurrent},
    {"--json", nullptr, &CommandLineOptions::json},
};

// ParseCommandLine appends to `repeated` when it is set and otherwise writes `single`, so each
// entry needs exactly one of the two.
struct ValueOption {
    const char* name;
    const char* valueName;                                   // as the error texts and the usage call it
    std::string CommandLineOptions::*single;                 // null: repeatable
    std::vector<std::string> CommandLineOptions::*repeated;  // null: single
};

// --simulate=N is not here: ParseCommandLine matches it before this table, because its value is a
// count and not a string stored as given.
constexpr ValueOption kValues[] = {
    {"--serial", "SN", nullptr, &CommandLineOptions::serials},
    {"--report", "FILE", &CommandLineOptions::report, nullptr},
    {"--log-dir", "DIR", &CommandLineOptions::logDir, nullptr},
    {"--identify", "SN", &CommandLineOptions::identify, nullptr},
    {"--trace", "FILE", &CommandLineOptions::trace, nullptr},
    {"--sim-fault", "FAULT", nullptr, &CommandLineOptions::simFaults},
    {"--sim-box", "OPTION", nullptr, &CommandLineOptions::simBoxOptions},
    {"--sim-replay", "FILE", &CommandLineOptions::simReplay, nullptr},
};

// The prefix of --simulate=N. Bare --simulate is a flag in kFlags, and both set `simulate`, so
// either one after the other is reported with kSimulateTwice.
const std::string kSimulateCount = "--simulate=";
const std::string kSimulateTwice = "option '--simulate' given twice (--simulate is one box, --simulate=N is N boxes)";

// Accepts one or two decimal digits in 1..kMaxSimulatedBoxes. The length and digit checks run
// before stoul, so stoul never sees a sign, a space or a number too large. E.g. "07" gives 7, "0"
// and "65" fail on the range, and "100" fails on its length. `count` is left untouched on failure.
bool ParseBoxCount(const std::string& text, unsigned& count) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned number = static_cast<unsigned>(std::stoul(text));
    if (number < 1 || number > kMaxSimulatedBoxes) return false;
    count = number;
    return true;
}

// The match is exact, so "--cli=yes" matches no flag; it falls through to the value options and
// then to "unknown option".
const FlagOption* FindFlag(const std::string& argument) {
    for (const FlagOption& flag : kFlags) {
        if (argument == flag.longName || (flag.shortName != nullptr && argument == flag.shortName)) return &flag;
    }
    return nullptr;
}

// The value option that `argument` names, alone or as "NAME=VALUE"; `inlineValue`
// is set for the latter.
const ValueOption* FindValueOption(const std::string& argument, bool& hasInlineValue, std::string& inlineValue) {
    // A prefix match needs '=' right after the name, so "--serialX" is not --serial. "--trace="
    // gives an empty inline value, which ParseCommandLine refuses later.
    for (const ValueOption& entry : kValues) {
        const std::string name = entry.name;
        if (argument == name) {
            hasInlineValue = false;
            return &entry;
        }
        if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
            argument[name.size()] == '=') {
            hasInlineValue = true;
            inlineValue = argument.substr(name.size() + 1);
            return &entry;
        }
    }
    return nullptr;
}

// --doctor takes one box or all (--serial), the log folder it checks
// (--log-dir) and the simulated bus; any other option would have no effect
// beside it, or would change or update a box.
std::string CheckDoctorCombination(const CommandLineOptions& options) {
    // Each pair is a condition and the name used in the error, and the first true one in this
    // order is reported. --all is tested without --watch so that a --watch, which set `all`, is
    // named as itself; a single --serial passes.
    const std::pair<bool, const char*> others[] = {
        {options.cli, "--cli"},
        {options.list, "--list"},
        {options.status, "--status"},
        {!options.identify.empty(), "--identify"},
        {options.watch, "--watch"},
        {options.all && !options.watch, "--all"},
        {options.serials.size() > 1, "--serial more than once"},
        {options.recover, "--recover"},
        {options.force, "--force"},
        {options.skipCurrent, "--skip-current"},
        {!options.report.empty(), "--report"},
        {!options.trace.empty(), "--trace"},
        {!options.simReplay.empty(), "--sim-replay"},
    };
    for (const auto& [given, name] : others) {
        if (given) return std::string("--doctor cannot be combined with ") + name + " (--doctor only looks)";
    }
    return {};
}

// Options that cannot go together, and options that need another; empty when
// the combination is sound.
std::string CheckCombination(const CommandLineOptions& options) {
    // With --doctor, only CheckDoctorCombination decides, and none of the rules below are reached.
    if (options.doctor) return CheckDoctorCombination(options);
    // The order of these tests decides the message when several rules are broken: only the first
    // broken rule is reported.
    if (options.serials.size() > 1 && !options.cli) return "--serial more than once needs --cli";
    if (options.watch && !options.cli) return "--watch needs --cli";
    if (options.all && !options.cli) return "--all needs --cli";
    // --watch counts as several boxes because ParseCommandLine has already set `all` for it before
    // this runs.
    if (options.force && !options.SeveralBoxes()) {
        return "--force needs several boxes (--all, --watch, or --serial more than once)";
    }
    if (options.skipCurrent && !options.SeveralBoxes()) {
        return "--skip-current needs several boxes (--all, --watch, or --serial more than once)";
    }
    if (options.force && options.skipCurrent) {
        return "--force cannot be combined with --skip-current (--force updates every box, as without options)";
    }
    if (!options.report.empty() && !options.SeveralBoxes()) {
        // The single-box pass sends only the update's requests; the report's
        // release before comes from the several-box pass, which --all gives
        // for one box too.
        return "--report needs several boxes (--all, --watch, or --serial more than once; for one box: "
               "--all --serial SN)";
    }
    if (!options.logDir.empty() && !options.cli && !options.doctor) {
        return "--log-dir needs --cli (the dialog saves its logs in the current folder)";
    }
    // The trace alone says what the replayed box is and does.
    if (!options.simReplay.empty() && !options.simFaults.empty()) {
        return "--sim-replay cannot be combined with --sim-fault (the trace says what the box does)";
    }
    if (!options.simReplay.empty() && !options.simBoxOptions.empty()) {
        return "--sim-replay cannot be combined with --sim-box (the trace names the box)";
    }
    // simulatedBoxes stays 1 unless --simulate=N was given, so bare --simulate passes this test.
    if (!options.simReplay.empty() && options.simulatedBoxes > 1) {
        return "--sim-replay cannot be combined with --simulate=N (a trace holds one box)";
    }
    // --sim-replay is not part of this test, so it does not need --simulate here.
    if (!options.simulate) {
        if (!options.simFaults.empty()) return "--sim-fault needs --simulate";
        if (!options.simBoxOptions.empty()) return "--sim-box needs --simulate";
    }
    if (options.recover && options.list) return "--recover cannot be combined with --list";
    if (options.recover && options.status) {
        return "--recover cannot be combined with --status (--status changes no box)";
    }
    if (!options.trace.empty() && options.list) return "--trace cannot be combined with --list (--list opens no box)";
    if (options.recover && !options.identify.empty()) return "--recover cannot be combined with --identify";
    if (options.list && options.cli) return "--list cannot be combined with --cli";
    if (options.status && options.cli) return "--status cannot be combined with --cli";
    if (options.status && options.list) return "--status cannot be combined with --list";
    if (options.status && !options.identify.empty()) return "--status cannot be combined with --identify";
    if (options.list && !options.identify.empty()) return "--list cannot be combined with --identify";
    if (!options.identify.empty() && options.cli) return "--identify cannot be combined with --cli";
    // `serial` is the first --serial, which ParseCommandLine copies in before this check.
    if (!options.identify.empty() && !options.serial.empty()) {
        return "--identify cannot be combined with --serial (--identify names the box itself)";
    }
    // --json alone is refused. With --identify, the message names --identify instead, since that
    // mode has no events to write.
    if (options.json && !options.cli && !options.status && !options.list) {
        return !options.identify.empty()
                   ? "--json cannot be combined with --identify (it tells no events)"
                   : "--json needs --cli, --status, --list or --doctor (the dialog tells no events)";
    }
    return {};
}

}  // namespace

// Arguments are taken left to right and the first error ends the parse; `options` then holds
// whatever was read before it.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine result;
    CommandLineOptions& options = result.options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Tested before the flag table, because "--simulate=3" does not equal "--simulate" there;
        // without this, it would be looked up as a value option and reported as unknown.
        if (argument.compare(0, kSimulateCount.size(), kSimulateCount) == 0) {
            if (options.simulate) {
                result.error = kSimulateTwice;
                return result;
            }
            // The count goes straight into simulatedBoxes. E.g. --simulate=12 gives 12, while
            // --simulate= or --simulate=x gives the range error.
            if (!ParseBoxCount(argument.substr(kSimulateCount.size()), options.simulatedBoxes)) {
                result.error =
                    "option '--simulate=N' needs a number of boxes from 1 to " + std::to_string(kMaxSimulatedBoxes);
                return result;
            }
            options.simulate = true;
            continue;
        }
        if (const FlagOption* flag = FindFlag(argument)) {
            // A flag says the same thing once or twice, but a second one is
            // more often a slip (a value meant for it, another option meant).
            if (options.*(flag->flag)) {
                // Compared by member pointer, so a bare --simulate after --simulate=N, or after
                // itself, gets the same text as the reverse order.
                result.error = flag->flag == &CommandLineOptions::simulate
                                   ? kSimulateTwice
                                   : "option '" + std::string(flag->longName) + "' given twice";
                return result;
            }
            options.*(flag->flag) = true;
            continue;
        }
        bool hasInlineValue = false;
        std::string value;
        const ValueOption* entry = FindValueOption(argument, hasInlineValue, value);
        if (entry == nullptr) {
            // A lone "-" or any word not starting with '-' is a stray argument; "-x" is an unknown
            // option.
            result.error = argument.size() > 1 && argument[0] == '-' ? "unknown option '" + argument + "'"
                                                                     : "unexpected argument '" + argument + "'";
            return result;
        }
        if (!hasInlineValue) {
            // "--trace --cli" is a forgotten value, not a file named "--cli"
            // (such a name can still be given as --trace=--cli).
            if (i + 1 >= arguments.size() || arguments[i + 1].compare(0, 2, "--") == 0) {
                result.error = "option '" + std::string(entry->name) + "' needs a value (" + entry->valueName + ")";
                return result;
            }
            // Consumes the next argument, so the loop does not see it again as an option.
            value = arguments[++i];
        }
        // Reached both by "--report=" and by an empty next argument.
        if (value.empty()) {
            result.error = "option '" + std::string(entry->name) + "' needs a non-empty " + entry->valueName;
            return result;
        }
        // Repeated values keep their order and may repeat: "--serial A --serial A" keeps both.
        if (entry->repeated != nullptr) {
            (options.*(entry->repeated)).push_back(value);
            continue;
        }
        std::string& single = options.*(entry->single);
        // A single option given twice is an error even with the same value. Empty values never get
        // this far, so an empty `single` means the option has not been given yet.
        if (!single.empty()) {
            result.error = "option '" + std::string(entry->name) + "' given twice";
            return result;
        }
        single = value;
    }
    // `serial` is the first --serial, for the single-box modes; the others stay only in `serials`.
    if (!options.serials.empty()) options.serial = options.serials.front();
    // Checked before `all` is set from --watch, while an explicit --all can still be told apart
    // from the implied one.
    if (options.watch && options.all) {
        result.error = "--all cannot be combined with --watch (a station takes every box already)";
        return result;
    }
    if (options.watch) options.all = true;  // a station takes every box that comes
    // CheckCombination runs on the completed options, so its rules see `all` already set by
    // --watch.
    result.error = CheckCombination(options);
    return result;
}

// The synopsis and the prose are fixed text; only the option list comes from OptionLines, so an
// entry added to kOptions appears here as well.
std::string UsageText(const std::string& program) {
    // Every line fits 80 columns (a terminal, and the manual page's source);
    // each form of the synopsis is one line, the "or:" lines help2man reads.
    return "Usage: " + program +
           " [--cli] [--serial SN] [--trace FILE] [--recover]\n"
           "  or:  " +
           program +
           " --cli (--all | --watch | --serial SN --serial SN ...)\n"
           "  or:  " +
           program +
           " --list | --status | --identify SN | --doctor\n"
           "Brings a connected ZEMK R4 B box up to the firmware release built into this\n"
           "tool. The second form (several boxes) also takes --skip-current or --force,\n"
           "--report FILE, --trace FILE and --recover; every form takes --simulate, and\n"
           "every form with --cli takes --log-dir DIR; --cli, --list, --status and\n"
           "--doctor take --json. --doctor takes --serial SN, --log-dir DIR and\n"
           "--simulate.\n"
           "\n" +
           OptionLines(HelpOf::Linux) +
           "\n"
           "An option is given once, but for --serial, --sim-fault and --sim-box.\n"
           "\n"
           "Exit status: 0 success, 1 a stage failed, 2 usage error, 3 device not detected\n"
           "(also --list, --status and --identify when no box matches); --status: 1 when a\n"
           "box could not be read; --doctor: 0 nothing blocks an update, 1 something\n"
           "does, 3 no box. With several boxes: 0 every box succeeded or was up to\n"
           "date, 1 any failed, did not open or a --serial box is absent, 3 no box at all\n"
           "(--watch: none seen before the stop). A stop signal then ends the passes that\n"
           "have not yet changed their box; the others finish. --trace then writes one file\n"
           "per box, -<serial>-<port> added before FILE's extension (wire.txt ->\n"
           "wire-SN0001-1.txt; --watch also adds the pass's number, wire-SN0001-1-4.txt).\n"
           "At the end each mode says where every trace went (\"Trace of SN0001: PATH\").\n"
           "A box that holds this release is first given release 0.0.0 (shown as \"update\n"
           "left unfinished\" by --status), so that an update failing later does not\n"
           "leave it reading as this release.\n"
           "After a failure the box's log is appended to ZEMKRUpdate-<serial>.log in the\n"
           "current directory (--log-dir: in DIR). The terminal shows each wait for the\n"
           "box (restart, return as loader or main program) with its seconds and bound,\n"
           "and the pass's time at the end.\n"
           "With --cli, SIGINT, SIGTERM and SIGHUP while the box is being changed do not\n"
           "stop the update: it finishes first. Before and after that they end the tool.\n";
}
