// How the dialog's logic reaches its view's UI thread: posting one of the
// three user messages (DialogMessages.h). A post never waits for the UI
// thread; the view hands each message, in the order posted, to
// CRUpdate2Dlg::HandlePostedMessage on its UI thread.
#pragma once

#include "app/dialog/DialogMessages.h"

class IDialogMessagePort {
public:
    // Called on the worker thread. Must not block on the UI thread.
    virtual void PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IDialogMessagePort() = default;
};
