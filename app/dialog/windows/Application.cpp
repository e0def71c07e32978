/*
 * Builds the application object with the caller's observer and options, runs the modal dialog once
 * through InitInstance, and turns the dialog's result into the program's exit status.
 */
#include "app/dialog/windows/Application.h"

#include "app/dialog/windows/UpdateDialogWindow.h"

BOOL CRUpdate2App::InitInstance() {
    UpdateDialogWindow dialog(m_instance);
    dialog.SetPassObserver(m_passObserver);
    dialog.SetPassOptions(m_passOptions);
    m_lastResult = dialog.DoModal();  // IDCANCEL, or -1 without a window
    return FALSE;
}

int RunDialogApplication(HINSTANCE instance, IUpdatePassObserver* passObserver, const UpdatePassOptions& passOptions) {
    CRUpdate2App theApp(instance);
    theApp.SetPassObserver(passObserver);
    theApp.SetPassOptions(passOptions);
    theApp.InitInstance();
    // 1 only when DoModal returned -1.
    return theApp.DialogFailed() ? 1 : 0;
}
