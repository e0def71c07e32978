// Win32Types.h's own window-message constants against the system's: this
// file sees ours first, keeps their values, then includes <winuser.h>
// (through WindowsApi.h) and compares. Nothing here runs.
#include "platform/Win32Types.h"

#include <type_traits>

namespace {

constexpr UINT kOwnWmUser = WM_USER;
constexpr int kOwnIdOk = IDOK;
constexpr int kOwnIdCancel = IDCANCEL;

}  // namespace

#include "platform/windows/WindowsApi.h"

static_assert(kOwnWmUser == WM_USER, "WM_USER differs from <winuser.h>");
static_assert(kOwnIdOk == IDOK, "IDOK differs from <winuser.h>");
static_assert(kOwnIdCancel == IDCANCEL, "IDCANCEL differs from <winuser.h>");

// The Linux side (platform/linux/Win32Types.h) gives the shared code the same
// names with these types and values: they must stay those of this build.
static_assert(std::is_same_v<UINT, unsigned int> && sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
static_assert(sizeof(LRESULT) == sizeof(void*) && std::is_same_v<BOOL, int> && sizeof(HRESULT) == 4);
static_assert(TRUE == 1 && FALSE == 0 && S_OK == 0 && E_FAIL == static_cast<HRESULT>(0x80004005u));
