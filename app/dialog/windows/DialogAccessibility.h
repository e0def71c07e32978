// DialogAccessibility: what the update dialog tells a screen reader beyond
// what the system's controls say by themselves. The status line (control
// 1000) is a polite live region; the progress bar (1001) is named "Update
// progress" (its range and position are the control's own). Both through the
// system's Dynamic Annotation, so the dialog keeps its template, its
// controls and its look. Each new status text raises the live region's event,
// on which a reader speaks the live region's name. A static control's name is
// its text, so the status line keeps it: named "Status", the line would be
// announced as "Status" at every change instead of its text.
//
// The UI thread only. Annotations that the system refuses leave the dialog
// working as before, without them.
#pragma once

#include <functional>

#include "platform/windows/WindowsApi.h"

struct IAccPropServices;

class DialogAccessibility {
public:
    // How a WinEvent is raised: NotifyWinEvent when empty (tests record).
    using WinEventSink = std::function<void(DWORD event, HWND window, LONG object, LONG child)>;

    explicit DialogAccessibility(WinEventSink sink = {});
    ~DialogAccessibility();
    DialogAccessibility(const DialogAccessibility&) = delete;
    DialogAccessibility& operator=(const DialogAccessibility&) = delete;

    // Marks the status line and names the progress bar. S_OK, or the first failure (COM, the
    // annotation service or one of its calls); what succeeded stays.
    HRESULT Annotate(HWND status, HWND progress);
    // Takes the annotations off again; before the controls are destroyed.
    void Clear();
    // The status line shows a new text.
    void StatusChanged() const;

private:
    WinEventSink m_sink;
    bool m_comStarted = false;
    IAccPropServices* m_services = nullptr;
    HWND m_status = nullptr;
    HWND m_progress = nullptr;
};
