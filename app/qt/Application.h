// CRUpdate2App: the application object of the dialog program. InitInstance
// runs the update dialog modally and returns FALSE, so the program ends with
// the dialog.
#pragma once

#include <QApplication>
#include <functional>

#include "app/DialogMessages.h"

class CRUpdate2App {
public:
    // Creates the toolkit's application (it takes the display from argv/env).
    CRUpdate2App(int& argc, char** argv);

    // Runs the dialog until it ends. Always FALSE: no message loop follows.
    BOOL InitInstance();

    // Told when a pass starts and ends (see UpdateDialogView::SetBusyObserver).
    void SetBusyObserver(std::function<void(bool busy)> observer) { m_busyObserver = std::move(observer); }

private:
    QApplication m_application;
    std::function<void(bool)> m_busyObserver;
};

// The dialog program: the application object and its one dialog. Returns 0,
// or 1 when there is no display to show it on.
// `busyObserver` (may be empty) is told when each pass starts and ends.
int RunDialogApplication(int argc, char** argv, std::function<void(bool busy)> busyObserver = {});
