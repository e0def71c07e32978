/*
 * Turns argv into CommandLineOptions by matching each argument against a table of flag options,
 * each naming the bool member it sets. It also builds the help text.
 */
#include "app/cli/CommandLine.h"

namespace {

// `flag` is a pointer to a bool member, so a single loop can set whichever option matched.
struct OptionSpec {
    const char* longName;
    const char* shortName;  // null: none
    bool CommandLineOptions::*flag;
};

constexpr OptionSpec kOptions[] = {
    {"--cli", nullptr, &CommandLineOptions::cli},
    {"--simulate", nullptr, &CommandLineOptions::simulate},
    {"--help", "-h", &CommandLineOptions::help},
    {"--version", "-V", &CommandLineOptions::version},
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine result;
    // Each argument must equal a long or short name exactly, and a repeated flag simply sets it
    // again. The first unrecognised argument ends parsing with an error, keeping the flags set
    // before it.
    for (const std::string& argument : arguments) {
        const OptionSpec* match = nullptr;
        for (const OptionSpec& option : kOptions) {
            if (argument == option.longName || (option.shortName != nullptr && argument == option.shortName)) {
                match = &option;
                break;
            }
        }
        if (match == nullptr) {
            // "-x" gives "unknown option '-x'", while "foo" or a lone "-" gives "unexpected
            // argument", because an option needs more than one character.
            result.error = argument.size() > 1 && argument[0] == '-' ? "unknown option '" + argument + "'"
                                                                     : "unexpected argument '" + argument + "'";
            return result;
        }
        result.options.*(match->flag) = true;
    }
    return result;
}

std::string UsageText(const std::string& program) {
    return "Usage: " + program + " [--cli] [--simulate]\n"
           "Brings a connected ZEMK R4 B box up to the firmware release built into this tool.\n"
           "\n"
           "  (no option)   show the update dialog\n"
           "  --cli         run one update in the terminal, without a display\n"
           "  --simulate    update a built-in simulated box instead of the boxes on the USB bus\n"
           "  -h, --help    show this help and exit\n"
           "  -V, --version show the version and exit\n"
           "\n"
           "Exit status with --cli: 0 update succeeded, 1 a stage failed, 2 usage error,\n"
           "3 device not detected. After a failure the box's log is appended to\n"
           "ZEMKRUpdate-<serial>.log in the current directory.\n";
}
