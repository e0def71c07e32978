// The controls of the update dialog as its logic drives them. Called on the
// UI thread only. A view maps each call onto its toolkit's widgets.
#pragma once

#include <cstdint>

#include "platform/Text.h"

class IDialogControls {
public:
    virtual void SetTitle(const CString& title) = 0;
    virtual void SetStatusText(const CString& text) = 0;  // control 1000
    // Control 1001. A range of 0 to 0 shows an empty bar (no busy animation).
    virtual void SetProgressRange(int32_t lower, int32_t upper) = 0;
    virtual void SetProgressPos(int32_t position) = 0;
    virtual void EnableUpdate(bool enable) = 0;  // IDOK
    virtual void EnableClose(bool enable) = 0;   // IDCANCEL
    virtual void ShowWaitCursor(bool wait) = 0;
    // Ends the modal dialog with IDOK or IDCANCEL; the view's modal loop returns.
    virtual void EndDialog(int result) = 0;

protected:
    ~IDialogControls() = default;
};
