// zemk-r4b-update: the dialog by default, the terminal with --cli.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/cli/PassProtection.h"
#include "app/cli/ToolMain.h"
#include "platform/Text.h"
#ifdef ZEMK_HAVE_QT_VIEW
#include "app/qt/Application.h"
#endif

int main(int argc, char** argv) {
    DialogRunner runDialog;
#ifdef ZEMK_HAVE_QT_VIEW
    runDialog = [](int count, char** values) {
        // The machine is kept awake during each pass, where logind allows it.
        SystemSleepGuard sleepGuard;
        return RunDialogApplication(count, values, [&sleepGuard](bool busy) {
            if (!busy) {
                sleepGuard.Release();
                return;
            }
            std::wstring reason;
            if (!sleepGuard.Acquire(&reason)) {
                std::fprintf(stderr, "Note: the machine is not kept awake during the update (%s)\n",
                             platform::ToUtf8(reason).c_str());
            }
        });
    };
#endif
    // No thread runs yet: ToolMain can block the stop signals for all threads to come.
    const ToolStreams streams{std::cout, std::cerr, isatty(fileno(stdout)) != 0, STDIN_FILENO};
    return ToolMain(argc, argv, streams, runDialog);
}
