#include "app/windows/ConsoleUsage.h"

#include <utility>

#include "app/launch/CommandLine.h"

namespace {

// Replaces the first `from` in `text` by `to`; appends `to` when `from` is
// not there, so that nothing the console needs is ever lost.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        text += to;
    } else {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string ConsoleUsageText(const std::string& program) {
    std::string text = UsageText(program);
    Replace(text, "  (no option)        show the update dialog\n",
            "  (no option)        run one update in this console\n");
    Replace(text, "  --cli              run one update in the terminal, without a display\n",
            "  --cli              the same (accepted, as on Linux)\n");
    Replace(text,
            "With --cli, SIGINT, SIGTERM and SIGHUP while the box is being changed do not\n"
            "stop the update: it finishes first. Before and after that they end the tool.\n",
            "Ctrl+C and Ctrl+Break while the box is being changed do not stop the update:\n"
            "it finishes first. Before and after that they end the tool. Closing the\n"
            "console window (or logging off) cannot be held: Windows ends the program\n"
            "at once, and a box cut off mid-update needs a new update.\n"
            "The update dialog is zemk-r4b-update.exe.\n");
    return text;
}
