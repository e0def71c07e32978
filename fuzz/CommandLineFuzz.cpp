// The command line of zemk-r4b-update: the arguments (split at NUL bytes of
// the input) through ParseCommandLine.
//
// Properties: an accepted command line holds no empty value and no
// combination the tool refuses (--sim-fault or --sim-box without
// --simulate, --list with --cli or --identify, --identify with --cli or
// --serial, --recover with --list, --identify or --status, --trace with
// --list, --force with --skip-current, --skip-current without several boxes)
// and no option but the repeatable ones twice; written back as "--option=value" arguments it parses to the same
// options; a refused one says why, and the error names the argument it
// stopped at when that was unknown.
#include <string>
#include <vector>

#include "app/launch/CommandLine.h"
#include "fuzz/FuzzCheck.h"

namespace {

bool Same(const CommandLineOptions& a, const CommandLineOptions& b) {
    return a.cli == b.cli && a.simulate == b.simulate && a.help == b.help && a.version == b.version &&
           a.list == b.list && a.serial == b.serial && a.identify == b.identify && a.trace == b.trace &&
           a.simFaults == b.simFaults && a.simBoxOptions == b.simBoxOptions && a.recover == b.recover &&
           a.simReplay == b.simReplay;
}

std::vector<std::string> WrittenBack(const CommandLineOptions& o) {
    std::vector<std::string> args;
    if (o.cli) args.push_back("--cli");
    if (o.simulate) args.push_back("--simulate");
    if (o.help) args.push_back("--help");
    if (o.version) args.push_back("--version");
    if (o.list) args.push_back("--list");
    if (!o.serial.empty()) args.push_back("--serial=" + o.serial);
    if (!o.identify.empty()) args.push_back("--identify=" + o.identify);
    if (!o.trace.empty()) args.push_back("--trace=" + o.trace);
    if (o.recover) args.push_back("--recover");
    for (const std::string& fault : o.simFaults) args.push_back("--sim-fault=" + fault);
    for (const std::string& option : o.simBoxOptions) args.push_back("--sim-box=" + option);
    if (!o.simReplay.empty()) args.push_back("--sim-replay=" + o.simReplay);
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) arguments.push_back(current);

    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.empty()) {
        if (parsed.error.rfind("unknown option '", 0) == 0 || parsed.error.rfind("unexpected argument '", 0) == 0) {
            bool named = false;
            for (const std::string& argument : arguments) {
                if (parsed.error.find("'" + argument + "'") != std::string::npos) named = true;
            }
            FUZZ_CHECK(named, "the error names no argument: %s", parsed.error.c_str());
        }
        return 0;
    }
    const CommandLineOptions& o = parsed.options;
    for (const std::string& value : o.simFaults) FUZZ_CHECK(!value.empty(), "an empty --sim-fault");
    for (const std::string& value : o.simBoxOptions) FUZZ_CHECK(!value.empty(), "an empty --sim-box");
    FUZZ_CHECK(o.simulate || (o.simFaults.empty() && o.simBoxOptions.empty()),
               "a simulated-box option without --simulate");
    FUZZ_CHECK(o.simReplay.empty() || (o.simFaults.empty() && o.simBoxOptions.empty()),
               "--sim-replay with --sim-fault or --sim-box");
    FUZZ_CHECK(!(o.list && (o.cli || !o.identify.empty())), "--list with --cli or --identify");
    FUZZ_CHECK(o.identify.empty() || (!o.cli && o.serial.empty()), "--identify with --cli or --serial");
    FUZZ_CHECK(!(o.recover && (o.list || !o.identify.empty())), "--recover with --list or --identify");
    FUZZ_CHECK(!(o.force && o.skipCurrent), "--force with --skip-current");
    FUZZ_CHECK(!o.skipCurrent || o.SeveralBoxes(), "--skip-current without several boxes");
    FUZZ_CHECK(!(o.recover && o.status), "--recover with --status");
    FUZZ_CHECK(o.trace.empty() || !o.list, "--trace with --list");
    // A separate value never starts with "--", so these are all options.
    for (const char* flag : {"--cli", "--list", "--status", "--all", "--watch", "--force", "--skip-current",
                             "--recover", "--help", "--version", "--simulate"}) {
        const std::string name = flag;
        size_t given = 0;
        for (const std::string& argument : arguments) {
            if (argument == name || (name == "--simulate" && argument.rfind("--simulate=", 0) == 0)) ++given;
        }
        FUZZ_CHECK(given <= 1, "%s given %zu times", flag, given);
    }

    const ParsedCommandLine again = ParseCommandLine(WrittenBack(o));
    FUZZ_CHECK(again.error.empty(), "the written-back command line is refused: %s", again.error.c_str());
    FUZZ_CHECK(Same(again.options, o), "the written-back command line means something else");
    return 0;
}
