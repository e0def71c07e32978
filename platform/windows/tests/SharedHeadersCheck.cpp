// Compiled, never run: the chief shared headers bring no <windows.h> along.
// Were one of them to pull it in (through platform/Win32Types.h or
// otherwise), its function-name macros would rename names of ours in every
// shared file (LoadImage to LoadImageW, PostMessage to PostMessageW ...).
// The check looks at the include guards of <windows.h> and the parts of it
// that define those macros, and at the macros themselves, in case a header
// brought them without the guards (or WindowsApi.h took one back).
#include "app/dialog/DialogMessages.h"
#include "app/doctor/DoctorReport.h"
#include "device/Device.h"
#include "platform/DoctorProbe.h"

#if defined(_WINDOWS_) || defined(_WINBASE_) || defined(_WINUSER_) || defined(_WINGDI_)
#error "a shared header includes <windows.h>: take Win32 types from platform/Win32Types.h"
#endif

#if defined(LoadImage) || defined(CreateEvent) || defined(CreateDialog) || defined(GetMessage) || \
    defined(SendMessage) || defined(PostMessage) || defined(DeleteFile) || defined(CreateFile) || defined(GetObject)
#error "a shared header defines a function-name macro of <windows.h>"
#endif

// What the shared headers do see of the Win32 API: its scalar types and codes.
static_assert(S_OK == 0 && TRUE == 1 && WM_UPDATE_STATUS == WM_USER + 100 && IDOK == 1 && IDCANCEL == 2);
