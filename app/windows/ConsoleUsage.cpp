#include "app/windows/ConsoleUsage.h"

namespace {

// The options both programs take, as both list them.
constexpr const char* kBoxOptions = "  --serial SN        update the box with serial number SN, not the first one\n";

constexpr const char* kCommonOptions =
    "  --trace FILE       write every HID report in both directions to FILE\n"
    "  --recover          a box left running its loader by a cut-off update gets its\n"
    "                     main program through the loader, then the rest (without\n"
    "                     it such a box is refused)\n"
    "  --simulate         use a built-in simulated box, not the boxes on the USB bus\n";

constexpr const char* kSimulationOptions =
    "  --sim-fault FAULT  a fault of the simulated box (repeatable), e.g.\n"
    "                     FLW2.blockend@0#every=crc; SIM0002:... names the box\n"
    "  --sim-box OPTION   the simulated box: loader, absent, openfail, arrive@MS,\n"
    "                     leave@MS (SIM0002:... names the box)\n"
    "  --sim-replay FILE  the box of a wire trace (--trace), replayed on the\n"
    "                     simulated bus; every request is checked against it\n"
    "  -h, --help, /?     show this help and exit\n"
    "  -V, --version      show the version and the built-in firmware images and exit\n";

}  // namespace

std::string ConsoleUsageText(const std::string& program) {
    return "Usage: " + program + " [--simulate] [--serial SN] [--trace FILE] [--recover]\n" + "       " + program +
           " (--all | --watch | --serial SN --serial SN ...)\n" +
           "       [--skip-current] [--report FILE] [--trace FILE] [--log-dir DIR]\n"
           "       " +
           program +
           " --list | --status | --identify SN\n"
           "Brings a connected ZEMK R4 B box up to the firmware release built into this\n"
           "tool.\n"
           "\n"
           "  (no option)        run one update in this console\n"
           "  --cli              the same (accepted, as on Linux)\n" +
           kBoxOptions +
           "  --all              update every box on the bus at once, one pass each\n"
           "                     (--serial given several times: exactly those boxes)\n"
           "  --watch            a station - update every box present and every box\n"
           "                     that arrives, until Ctrl+C; implies --all\n"
           "  --skip-current     with several boxes: leave a box as it is, shown as up to\n"
           "                     date, when its release number and its main program's\n"
           "                     version are this build's (without it every box is\n"
           "                     updated). It cannot see that a dialog or single pass\n"
           "                     failed on the box after an earlier success, nor that\n"
           "                     another build with the same version number updated it:\n"
           "                     such a box is skipped too\n"
           "  --force            with several boxes: update every box (the default; not\n"
           "                     with --skip-current)\n"
           "  --report FILE      with several boxes: write the summary as JSON to FILE\n"
           "                     (one box: --all --serial SN --report FILE)\n"
           "  --log-dir DIR      save the device logs in folder DIR, not in the current\n"
           "                     folder; a log that cannot be saved is printed on\n"
           "                     standard error\n"
           "  --list             list the boxes present (serial, locator, product); opens\n"
           "                     none\n"
           "  --status           show each box (or box SN): port, main program or loader,\n"
           "                     version, release number, whether it needs this build;\n"
           "                     sends only VER and IICR; a box that another instance is\n"
           "                     updating shows as busy\n"
           "  --identify SN      blink the LED of box SN until Enter or Ctrl+C\n" +
           kCommonOptions + "  --simulate=N       N built-in simulated boxes, SIM0001 ... (N up to 64)\n" +
           kSimulationOptions +
           "\n"
           "Exit status: 0 success, 1 a stage failed, 2 usage error, 3 device not detected\n"
           "(also --list, --status and --identify when no box matches); --status: 1 when a\n"
           "box could not be read. With several boxes: 0 every box succeeded or was up to\n"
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

std::string DialogUsageText(const std::string& program) {
    return "Usage: " + program + " [--simulate] [--serial SN] [--trace FILE] [--recover]\n" +
           "Shows the update dialog, which brings a connected ZEMK R4 B box up to the\n"
           "firmware release built into this tool.\n"
           "\n" +
           kBoxOptions + kCommonOptions + kSimulationOptions +
           "\n"
           "Exit status: 0 the dialog was closed, 1 it could not be shown, 2 usage error.\n"
           "After a failure the box's log is appended to ZEMKRUpdate-<serial>.log in the\n"
           "current folder.\n"
           "Updates in a console, several boxes at once, --list, --status and --identify\n"
           "are zemk-r4b-update-cli.exe's.\n";
}
