// CRUpdate2App: the application object of the dialog program. InitInstance
// runs the update dialog modally and returns FALSE, so the program ends with
// the dialog.
#pragma once

#include <QApplication>

#include "app/DialogMessages.h"

class CRUpdate2App {
public:
    // Creates the toolkit's application (it takes the display from argv/env).
    CRUpdate2App(int& argc, char** argv);

    // Runs the dialog until it ends. Always FALSE: no message loop follows.
    BOOL InitInstance();

private:
    QApplication m_application;
};

// The dialog program: the application object and its one dialog. Returns 0,
// or 1 when there is no display to show it on.
int RunDialogApplication(int argc, char** argv);
