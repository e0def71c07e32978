/*
 * Builds the option listing of the help texts from one table, kOptions, where each entry names the
 * helps that show it and may carry separate Windows wording. OptionLines filters the table by the
 * bit that Bit gives for the requested help, picks the Linux or the Windows text, and hands each
 * entry to AppendEntry. AppendEntry lays the entries out in two columns. A static_assert checks at
 * compile time that every option name fits the option column, which AppendEntry's padding depends
 * on.
 */
#include "app/launch/OptionHelp.h"

#include <cstddef>
#include <string_view>

namespace {

// Which helps list an option.
constexpr unsigned kLinux = 1u << 0;
constexpr unsigned kConsole = 1u << 1;
constexpr unsigned kDialog = 1u << 2;
// In kOptions, kDialog is reached only through kEveryHelp, so the dialog's help lists just the
// entries marked with it.
constexpr unsigned kEveryHelp = kLinux | kConsole | kDialog;

// One listed option; `shownIn` is a mask of kLinux, kConsole and kDialog.
struct HelpOption {
    const char* option;  // as listed, with its argument: "--serial SN"
    unsigned shownIn;
    // The lines of the description, separated by '\n'; the listing indents them.
    const char* description;
    // The Windows helps' words, where they differ; null: the same.
    const char* windowsDescription = nullptr;
    // Used instead of `option` in both Windows helps; in kOptions only the help entry has one,
    // which adds /?.
    const char* windowsOption = nullptr;
};

// Every help lists these entries in this order. An entry whose mask lacks a help's bit is left out
// of that help, not replaced by anything. The designated initializers leave the Windows fields
// null when they are omitted, as for --simulate=N.
constexpr HelpOption kOptions[] = {
    {.option = "(no option)",
     .shownIn = kLinux | kConsole,
     .description = "show the update dialog",
     .windowsDescription = "run one update in this console"},
    {.option = "--cli",
     .shownIn = kLinux | kConsole,
     .description = "run one update in the terminal, without a display",
     .windowsDescription = "the same (accepted, as on Linux)"},
    {.option = "--serial SN",
     .shownIn = kEveryHelp,
     .description = "update the box with serial number SN, not the first one"},
    {.option = "--all",
     .shownIn = kLinux | kConsole,
     .description = "with --cli: update every box on the bus at once, one pass\n"
                    "each (--serial given several times: exactly those boxes)",
     .windowsDescription = "update every box on the bus at once, one pass each\n"
                           "(--serial given several times: exactly those boxes)"},
    {.option = "--watch",
     .shownIn = kLinux | kConsole,
     .description = "with --cli: a station - update every box present and\n"
                    "every box that arrives, until Ctrl+C or another stop\n"
                    "signal; implies --all",
     .windowsDescription = "a station - update every box present and every box\n"
                           "that arrives, until Ctrl+C; implies --all"},
    {.option = "--skip-current",
     .shownIn = kLinux | kConsole,
     .description = "with several boxes: leave a box as it is, shown as up to\n"
                    "date, when its release number and its main program's\n"
                    "version are this build's (without it every box is\n"
                    "updated). It cannot see that a dialog or single --cli\n"
                    "pass failed on the box after an earlier success, nor\n"
                    "that another build with the same version number\n"
                    "updated it: such a box is skipped too",
     .windowsDescription = "with several boxes: leave a box as it is, shown as up to\n"
                           "date, when its release number and its main program's\n"
                           "version are this build's (without it every box is\n"
                           "updated). It cannot see that a dialog or single pass\n"
                           "failed on the box after an earlier success, nor that\n"
                           "another build with the same version number updated it:\n"
                           "such a box is skipped too"},
    {.option = "--force",
     .shownIn = kLinux | kConsole,
     .description = "with several boxes: update every box (the default; not\n"
                    "with --skip-current)"},
    {.option = "--report FILE",
     .shownIn = kLinux | kConsole,
     .description = "with several boxes: write the summary as JSON to FILE\n"
                    "(one box: --all --serial SN --report FILE)"},
    {.option = "--log-dir DIR",
     .shownIn = kLinux | kConsole,
     .description = "with --cli: save the device logs in folder DIR, not in the\n"
                    "current directory; a log that cannot be saved is\n"
                    "printed on standard error (with --doctor: the folder\n"
                    "checked)",
     .windowsDescription = "save the device logs in folder DIR, not in the current\n"
                           "folder; a log that cannot be saved is printed on\n"
                           "standard error"},
    {.option = "--json",
     .shownIn = kLinux | kConsole,
     .description = "with --cli, --status, --list or --doctor: standard output\n"
                    "carries only events, one JSON object per line (schema\n"
                    "in report.schema.json); the text goes to standard error"},
    {.option = "--list",
     .shownIn = kLinux | kConsole,
     .description = "list the boxes present (serial, locator, product); opens\n"
                    "none"},
    {.option = "--status",
     .shownIn = kLinux | kConsole,
     .description = "show each box (or box SN): port, main program or loader,\n"
                    "version, release number, whether it needs this build;\n"
                    "sends only VER and IICR; a box that another instance is\n"
                    "updating shows as busy"},
    {.option = "--doctor",
     .shownIn = kLinux | kConsole,
     .description = "check why a box would not update - the udev rule, this\n"
                    "user's access to its node (seat, group plugdev, login\n"
                    "session), its lock, USB power, the lock and log folders,\n"
                    "the sleep inhibitor, a box left in its loader - one line\n"
                    "each, the fix indented below what blocks; sends only VER,\n"
                    "under the box's lock; changes nothing",
     .windowsDescription = "check why a box would not update - its listing and report\n"
                           "lengths, its open, another program or instance holding\n"
                           "it, the log folder, a box left in its loader - one line\n"
                           "each, the fix indented below what blocks; sends only VER,\n"
                           "under the box's lock; changes nothing"},
    {.option = "--identify SN",
     .shownIn = kLinux | kConsole,
     .description = "blink the LED of box SN until Enter or Ctrl+C"},
    {.option = "--trace FILE",
     .shownIn = kEveryHelp,
     .description = "write every HID report in both directions to FILE"},
    {.option = "--recover",
     .shownIn = kEveryHelp,
     .description = "a box left running its loader by a cut-off update gets its\n"
                    "main program through the loader, then the rest (without\n"
                    "it such a box is refused)"},
    {.option = "--simulate",
     .shownIn = kEveryHelp,
     .description = "use a built-in simulated box, not the boxes on the USB bus"},
    {.option = "--simulate=N",
     .shownIn = kLinux | kConsole,
     .description = "N built-in simulated boxes, SIM0001 ... (N up to 64)"},
    {.option = "--sim-fault FAULT",
     .shownIn = kEveryHelp,
     .description = "a fault of the simulated box, e.g.\n"
                    "FLW2.blockend@0#every=crc (repeatable; syntax in the\n"
                    "README; SIM0002:... names the box)",
     .windowsDescription = "a fault of the simulated box (repeatable), e.g.\n"
                           "FLW2.blockend@0#every=crc; SIM0002:... names the box"},
    {.option = "--sim-box OPTION",
     .shownIn = kEveryHelp,
     .description = "the simulated box: loader, absent, openfail, arrive@MS,\n"
                    "leave@MS; see README (SIM0002:... names the box)",
     .windowsDescription = "the simulated box: loader, absent, openfail, arrive@MS,\n"
                           "leave@MS (SIM0002:... names the box)"},
    {.option = "--sim-replay FILE",
     .shownIn = kEveryHelp,
     .description = "the box of a wire trace (--trace), replayed on the\n"
                    "simulated bus; every request is checked against it"},
    {.option = "-h, --help",
     .shownIn = kEveryHelp,
     .description = "show this help and exit",
     .windowsOption = "-h, --help, /?"},
    {.option = "-V, --version",
     .shownIn = kEveryHelp,
     .description = "show the version and the built-in firmware images and exit"},
};

// The option column is 2 + 19 wide; the descriptions start after it.
constexpr std::size_t kOptionWidth = 19;

// Runs inside the static_assert below. The `>=` keeps at least one space between an option and its
// description, so an 18-character option still gets one space of padding. It also keeps the
// `kOptionWidth - option.size()` in AppendEntry from going below zero.
constexpr bool OptionsFitTheirColumn() {
    for (const HelpOption& entry : kOptions) {
        if (std::string_view(entry.option).size() >= kOptionWidth) return false;
        if (entry.windowsOption != nullptr && std::string_view(entry.windowsOption).size() >= kOptionWidth) {
            return false;
        }
    }
    return true;
}
static_assert(OptionsFitTheirColumn(), "an option is wider than the help's option column");

// Maps a help to its bit. A value outside the enum gives 0, for which OptionLines lists no entry.
unsigned Bit(HelpOf program) {
    switch (program) {
        case HelpOf::Linux:
            return kLinux;
        case HelpOf::WindowsConsole:
            return kConsole;
        case HelpOf::WindowsDialog:
            return kDialog;
    }
    return 0;
}

// Writes two spaces, the option, padding up to column 21, then the description's first line; each
// further line is indented by the same 21 columns. E.g. "--all" gets 14 spaces of padding. Because
// of the loop's `<=`, an empty description still ends the option's line, and a description ending
// in '\n' adds an indented blank line.
void AppendEntry(std::string& text, std::string_view option, std::string_view description) {
    text += "  ";
    text += option;
    text.append(kOptionWidth - option.size(), ' ');
    for (std::size_t start = 0; start <= description.size();) {
        std::size_t end = description.find('\n', start);
        if (end == std::string_view::npos) end = description.size();
        // Continuation lines start at column 2 + kOptionWidth, under the first line's text.
        if (start != 0) text.append(2 + kOptionWidth, ' ');
        text += description.substr(start, end - start);
        text += '\n';
        start = end + 1;
    }
}

}  // namespace

// Both Windows helps share the Windows wording; the console help and the dialog help differ only
// in which entries their bits select.
std::string OptionLines(HelpOf program) {
    const bool windows = program != HelpOf::Linux;
    std::string text;
    for (const HelpOption& entry : kOptions) {
        if ((entry.shownIn & Bit(program)) == 0) continue;
        // Each Windows field falls back to the Linux text on its own, so an entry may override
        // only its description or only its option.
        const char* option = windows && entry.windowsOption != nullptr ? entry.windowsOption : entry.option;
        const char* description =
            windows && entry.windowsDescription != nullptr ? entry.windowsDescription : entry.description;
        AppendEntry(text, option, description);
    }
    return text;
}
