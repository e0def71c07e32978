// How the dialog's logic reaches its view's UI thread: posting one of the
// three user messages (DialogMessages.h). A post never waits for the UI
// thread; the view hands each message, in the order posted, to
// CRUpdate2Dlg::DispatchMessage on its UI thread.
#pragma once

#include "app/DialogMessages.h"
#include "platform/Text.h"

class IDialogMessagePort {
public:
    // Called on the worker thread. Must not block on the UI thread.
    virtual void PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Called on the worker thread with each status text just before its
    // WM_UPDATE_STATUS is posted. A dialog shows only the newest pending text
    // and may skip one; a front end that must show every text (the terminal)
    // keeps them here. Dialog views ignore it.
    virtual void OnStatusTextHandedOver(const CString& text) { (void)text; }

protected:
    ~IDialogMessagePort() = default;
};
