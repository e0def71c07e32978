// CRUpdate2App: the application object of zemk-r4b-update.exe. InitInstance
// runs the update dialog modally and returns FALSE, so the program ends with
// the dialog. It writes nothing to the registry: the tool keeps no settings.
#pragma once

#include "app/dialog/DialogMessages.h"
#include "app/pass/UpdatePass.h"
#include "app/pass/UpdatePassObserver.h"
#include "platform/windows/WindowsApi.h"

class CRUpdate2App {
public:
    // `instance`: the program's module, which holds the dialog's resources.
    explicit CRUpdate2App(HINSTANCE instance) : m_instance(instance) {}

    // Runs the dialog until it ends. Always FALSE: no message loop follows.
    BOOL InitInstance();

    // Told every report of each pass (see UpdateDialogWindow::SetPassObserver).
    void SetPassObserver(IUpdatePassObserver* observer) { m_passObserver = observer; }
    // What each pass does beyond the update (--recover).
    void SetPassOptions(const UpdatePassOptions& options) { m_passOptions = options; }

    // The dialog's window could not be created (no template, no progress bar class).
    bool DialogFailed() const { return m_lastResult == -1; }

private:
    HINSTANCE m_instance;
    IUpdatePassObserver* m_passObserver = nullptr;
    UpdatePassOptions m_passOptions;
    INT_PTR m_lastResult = 0;
};

// The dialog program: the application object and its one dialog. Returns 0,
// or 1 when the dialog could not be created. `passObserver` (may be null) is
// told every report of each pass, on the worker thread.
int RunDialogApplication(HINSTANCE instance, IUpdatePassObserver* passObserver = nullptr,
                         const UpdatePassOptions& passOptions = {});
