// The update dialog's accessibility on plain controls of the same classes as
// template 102's status line and progress bar, under wine: the live region's
// event on each new status text (recorded, and seen by a WinEvent hook as a
// screen reader sees it) and the annotations.
#include <gtest/gtest.h>

#include "app/dialog/windows/DialogAccessibility.h"

#include <commctrl.h>
#include <objbase.h>
#include <oleacc.h>

#include <string>
#include <vector>

namespace {

struct WinEvent {
    DWORD event;
    HWND window;
    LONG object;
    LONG child;
    bool operator==(const WinEvent&) const = default;
};

class DialogAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        // Message-only windows: the tests run without a display, where wine
        // creates no window that could be shown. Annotations and WinEvents
        // take any window handle.
        status = CreateWindowExW(0, L"STATIC", L"Push the Update button.", SS_LEFT, 0, 0, 250, 20, HWND_MESSAGE,
                                 nullptr, nullptr, nullptr);
        progress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, PBS_SMOOTH, 0, 0, 250, 20, HWND_MESSAGE, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(status, nullptr);
        ASSERT_NE(progress, nullptr);
    }
    void TearDown() override {
        if (status != nullptr) DestroyWindow(status);
        if (progress != nullptr) DestroyWindow(progress);
    }

    HWND status = nullptr;
    HWND progress = nullptr;
};

}  // namespace

TEST_F(DialogAccessibilityTest, EachStatusTextRaisesTheLiveRegionEventOfTheStatusLine) {
    std::vector<WinEvent> raised;
    DialogAccessibility accessibility([&raised](DWORD event, HWND window, LONG object, LONG child) {
        raised.push_back({event, window, object, child});
    });
    accessibility.StatusChanged();
    EXPECT_TRUE(raised.empty()) << "no status line known yet";
    // Whether or not the system takes the annotations, the event is raised.
    (void)accessibility.Annotate(status, progress);
    for (int text = 0; text < 3; ++text) accessibility.StatusChanged();
    const WinEvent expected{EVENT_OBJECT_LIVEREGIONCHANGED, status, OBJID_CLIENT, CHILDID_SELF};
    EXPECT_EQ(raised, (std::vector<WinEvent>(3, expected)));
    accessibility.Clear();
    accessibility.StatusChanged();
    EXPECT_EQ(raised.size(), 3u) << "none once the controls are going";
}

namespace {
std::vector<WinEvent>* g_hooked = nullptr;
void CALLBACK Hooked(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (g_hooked != nullptr) g_hooked->push_back({event, window, object, child});
}
}  // namespace

TEST_F(DialogAccessibilityTest, AScreenReadersHookSeesTheLiveRegionEvent) {
    std::vector<WinEvent> hooked;
    g_hooked = &hooked;
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                         Hooked, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    DialogAccessibility accessibility;
    (void)accessibility.Annotate(status, progress);
    accessibility.StatusChanged();
    accessibility.StatusChanged();
    // Out-of-context events arrive as messages of this thread.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    UnhookWinEvent(hook);
    g_hooked = nullptr;
    const WinEvent expected{EVENT_OBJECT_LIVEREGIONCHANGED, status, OBJID_CLIENT, CHILDID_SELF};
    EXPECT_EQ(hooked, (std::vector<WinEvent>(2, expected)));
}

namespace {
std::wstring AccessibleName(HWND control) {
    IAccessible* object = nullptr;
    if (AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                   reinterpret_cast<void**>(&object)) != S_OK)
        return L"(no accessible object)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring read = object->get_accName(self, &name) == S_OK && name != nullptr ? name : L"(no name)";
    if (name != nullptr) SysFreeString(name);
    object->Release();
    return read;
}
}  // namespace

TEST_F(DialogAccessibilityTest, TheBarIsNamedAndTheStatusLineKeepsItsTextAsItsName) {
    DialogAccessibility accessibility;
    const HRESULT result = accessibility.Annotate(status, progress);
    // wine's annotation service answers E_NOTIMPL: there the dialog goes on
    // without the names (the live region's event is raised all the same).
    if (FAILED(result)) GTEST_SKIP() << "the annotation service refused: 0x" << std::hex << result;
    EXPECT_EQ(AccessibleName(progress), L"Update progress");
    EXPECT_EQ(AccessibleName(status), L"Push the Update button.") << "what the live region's event makes a reader say";
    accessibility.Clear();
    EXPECT_NE(AccessibleName(progress), L"Update progress") << "the annotation is gone";
}
