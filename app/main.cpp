// zemk-r4b-update: the dialog by default, the terminal with --cli.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/cli/ToolMain.h"
#ifdef ZEMK_HAVE_QT_VIEW
#include "app/qt/Application.h"
#endif

int main(int argc, char** argv) {
    DialogRunner runDialog;
#ifdef ZEMK_HAVE_QT_VIEW
    runDialog = [](int count, char** values) { return RunDialogApplication(count, values); };
#endif
    // No thread runs yet: ToolMain can block the stop signals for all threads to come.
    const ToolStreams streams{std::cout, std::cerr, isatty(fileno(stdout)) != 0, STDIN_FILENO};
    return ToolMain(argc, argv, streams, runDialog);
}
