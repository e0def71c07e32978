// zemk-r4b-update: the dialog by default, the terminal with --cli.
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/cli/ToolMain.h"
#include "app/pass/PassProtection.h"
#include "app/pass/ToolNames.h"
#include "platform/Terminal.h"
#ifdef ZEMK_HAVE_QT_VIEW
#include "app/dialog/qt/Application.h"
#include "platform/linux/DisplayReach.h"
#endif

int main(int argc, char** argv) {
    DialogRunner runDialog;
#ifdef ZEMK_HAVE_QT_VIEW
    runDialog = [](int count, char** values, const UpdatePassOptions& passOptions) {
        // A display that is named but gone would make Qt abort; a platform
        // chosen with QT_QPA_PLATFORM (offscreen, say) needs none.
        const char* platformChosen = std::getenv("QT_QPA_PLATFORM");
        if (platformChosen == nullptr || *platformChosen == '\0') {
            const std::string unreachable = platform::UnreachableDisplayLine(platform::DisplayNamesFromEnvironment());
            if (!unreachable.empty()) {
                std::cerr << kToolProgram << ": " << unreachable << "\n";
                return 1;
            }
        }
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
