/*
 * Shows the update dialog modally with the given pass observer, and returns 1 when DialogFailed
 * reports that it could not be shown, otherwise 0.
 */
#include "app/windows/Application.h"

#include "app/windows/UpdateDialogWindow.h"

BOOL CRUpdate2App::InitInstance() {
    UpdateDialogWindow dialog(m_instance);
    dialog.SetPassObserver(m_passObserver);
    m_lastResult = dialog.DoModal();  // IDCANCEL, or -1 without a window
    return FALSE;
}

int RunDialogApplication(HINSTANCE instance, IUpdatePassObserver* passObserver) {
    CRUpdate2App theApp(instance);
    theApp.SetPassObserver(passObserver);
    theApp.InitInstance();
    return theApp.DialogFailed() ? 1 : 0;
}
