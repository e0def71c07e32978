// zemk-r4b-update: the dialog by default, the terminal with --cli.
#include <iostream>

#include "app/cli/ToolMain.h"
#include "app/pass/PassProtection.h"
#include "platform/Terminal.h"
#ifdef ZEMK_HAVE_QT_VIEW
#include "app/dialog/qt/Application.h"
#endif

int main(int argc, char** argv) {
    DialogRunner runDialog;
#ifdef ZEMK_HAVE_QT_VIEW
    runDialog = [](int count, char** values, const UpdatePassOptions& passOptions) {
        // The machine is kept awake during each pass, where logind allows it;
        // the worker asks for it as each pass starts.
        SystemSleepGuard systemGuard;
        PassSleepGuard sleepGuard(systemGuard, std::cerr);
        return RunDialogApplication(count, values, &sleepGuard, passOptions);
    };
#endif
    // No thread runs yet: ToolMain can block the stop signals for all threads to come.
    const ToolStreams streams{std::cout, std::cerr, platform::StandardOutputIsTerminal(), platform::StandardInput(),
                              platform::WayToStop()};
    return ToolMain(argc, argv, streams, runDialog);
}
