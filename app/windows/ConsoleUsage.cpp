/*
 * Builds the --help texts of the console and dialog programs. Fixed wording surrounds the option
 * lines that OptionLines returns for each program, and the program name is spliced in at the start
 * of each usage form.
 */
#include "app/windows/ConsoleUsage.h"

#include "app/launch/OptionHelp.h"

// The console text has three usage forms: one update, the several-box modes, and the read-only
// modes. Continuation lines are indented seven spaces to sit under "Usage: ". Tests require every
// line to fit in 80 columns, no Linux words, no tab or CR, and a final newline. They also search
// for the exact first line of the exit-status paragraph, so rewording must keep those intact.
std::string ConsoleUsageText(const std::string& program) {
    // The chain starts from std::string, so each + is string concatenation. Runs of adjacent
    // literals without + are joined by the compiler into one literal.
    return "Usage: " + program + " [--simulate] [--serial SN] [--trace FILE] [--recover]\n" + "       " + program +
           " (--all | --watch | --serial SN --serial SN ...)\n" +
           "       [--skip-current] [--report FILE] [--trace FILE] [--log-dir DIR]\n"
           "       " +
           program +
           " --list | --status | --identify SN | --doctor\n"
           "Brings a connected ZEMK R4 B box up to the firmware release built into this\n"
           "tool.\n"
           "\n" +
           OptionLines(HelpOf::WindowsConsole) +
           "\n"
           "Exit status: 0 success, 1 a stage failed, 2 usage error, 3 device not detected\n"
           "(also --list, --status and --identify when no box matches); --status: 1 when a\n"
           "box could not be read; --doctor: 0 nothing blocks an update, 1 something\n"
           "does, 3 no box. With several boxes: 0 every box succeeded or was up to\n"
           "date, 1 any failed, did not open or a --serial box is absent, 3 no box at all\n"
           "(--watch: none seen before Ctrl+C). Ctrl+C then ends the passes that have not\n"
           "yet changed their box; the others finish. --trace then writes one file per\n"
           "box, -<serial>-<port> added before FILE's extension (wire.txt ->\n"
           "wire-SN0001-1.txt; --watch also adds the pass's number, wire-SN0001-1-4.txt).\n"
           "At the end each mode says where every trace went (\"Trace of SN0001: PATH\").\n"
           "A box that holds this release is first given release 0.0.0 (shown as \"update\n"
           "left unfinished\" by --status), so that an update failing later does not\n"
           "leave it reading as this release.\n"
           "After a failure the box's log is appended to ZEMKRUpdate-<serial>.log in the\n"
           "current folder (--log-dir: in DIR). The console shows each wait for the box\n"
           "(restart, return as loader or main program) with its seconds and bound, and\n"
           "the pass's time at the end.\n"
           "Ctrl+C and Ctrl+Break while the box is being changed do not stop the update:\n"
           "it finishes first. Before and after that they end the tool. Closing the\n"
           "console window (or logging off) cannot be held: Windows ends the program\n"
           "at once, and a box cut off mid-update needs a new update.\n"
           "The update dialog is zemk-r4b-update.exe.\n";
}

// The dialog text has a single usage form and its own exit statuses: 0 closed, 1 not shown, 2
// usage error. Its only mention of the console program is "zemk-r4b-update-cli.exe's", never a
// usage line.
std::string DialogUsageText(const std::string& program) {
    return "Usage: " + program + " [--simulate] [--serial SN] [--trace FILE] [--recover]\n" +
           "Shows the update dialog, which brings a connected ZEMK R4 B box up to the\n"
           "firmware release built into this tool.\n"
           "\n" +
           OptionLines(HelpOf::WindowsDialog) +
           "\n"
           "Exit status: 0 the dialog was closed, 1 it could not be shown, 2 usage error.\n"
           "After a failure the box's log is appended to ZEMKRUpdate-<serial>.log in the\n"
           "current folder.\n"
           "Updates in a console, several boxes at once, --list, --status and --identify\n"
           "are zemk-r4b-update-cli.exe's.\n";
}
