// CRUpdate2App: the application object of the dialog program. InitInstance
// runs the update dialog modally and returns FALSE, so the program ends with
// the dialog.
#pragma once

#include <QApplication>

#include "app/dialog/DialogMessages.h"
#include "app/pass/UpdatePass.h"
#include "app/pass/UpdatePassObserver.h"

class CRUpdate2App {
public:
    // Creates the toolkit's application (it takes the display from argv/env).
    CRUpdate2App(int& argc, char** argv);

    // Runs the dialog until it ends. Always FALSE: no message loop follows.
    BOOL InitInstance();

    // Told every report of each pass (see UpdateDialogView::SetPassObserver).
    void SetPassObserver(IUpdatePassObserver* observer) { m_passObserver = observer; }
    // What each pass does beyond the update (--recover).
    void SetPassOptions(const UpdatePassOptions& options) { m_passOptions = options; }

private:
    QApplication m_application;
    IUpdatePassObserver* m_passObserver = nullptr;
    UpdatePassOptions m_passOptions;
};

// The dialog program: the application object and its one dialog. Returns 0,
// or 1 when there is no display to show it on.
// `passObserver` (may be null) is told every report of each pass, on the
// worker thread.
int RunDialogApplication(int argc, char** argv, IUpdatePassObserver* passObserver = nullptr,
                         const UpdatePassOptions& passOptions = {});
