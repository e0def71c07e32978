// zemk_dialog_probe.exe: reads the update dialog of a running
// zemk-r4b-update.exe from outside, as a person's eyes would: the status
// line (control 1000), the progress bar (1001) and whether Update (IDOK) and
// Close (IDCANCEL) are enabled. The product has no switch for it.
//
//   zemk_dialog_probe find TIMEOUT_MS
//       waits for the dialog; prints its title and state, its controls in
//       tab order, its rectangle on the screen and its monitor's work area,
//       and the screen points in the middle of Update and Close
//   zemk_dialog_probe watch TEXT TIMEOUT_MS [PERMILLE [BUTTONS]]
//       prints each new sight (text, a stage's range, buttons) until the
//       status line reads TEXT, the bar stands at PERMILLE/1000 of its range
//       or more (0: anywhere) and the buttons are BUTTONS (e.g. "01": Update
//       disabled, Close enabled); then that state and the window's screen
//       rectangle
//   zemk_dialog_probe close TIMEOUT_MS
//       posts WM_CLOSE to the dialog, as a window manager's close would
//
// Exit status 0 when found, 1 on timeout, 2 on a usage error. Output is
// UTF-8, one line per state: status=...<TAB>pos=N<TAB>max=N<TAB>update=0|1<TAB>close=0|1
#include "platform/windows/WindowsApi.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

constexpr int kStatusId = 1000;
constexpr int kProgressId = 1001;
constexpr DWORD kPollMs = 20;
const wchar_t kTitlePrefix[] = L"ZEMK R4 B Update";

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::wstring WindowText(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (std::wstring(className) == L"#32770" && IsWindowVisible(window) &&
        WindowText(window).rfind(kTitlePrefix, 0) == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForDialog(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND found = nullptr;
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&found));
        if (found != nullptr) return found;
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(kPollMs);
    }
}

struct State {
    std::wstring status;
    long pos = 0;
    long max = 0;
    bool update = false;
    bool close = false;
    // What a person notices: the text, a new stage's range, the buttons (not every step of the bar).
    bool SameSight(const State& other) const {
        return status == other.status && max == other.max && update == other.update && close == other.close;
    }
    std::string Buttons() const { return std::string(update ? "1" : "0") + (close ? "1" : "0"); }
};

// A UI thread that does not answer within this time counts as hung.
constexpr UINT kAnswerMs = 2000;

long Ask(HWND window, UINT message, WPARAM wParam, bool& hung) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, kAnswerMs, &answer) == 0) hung = true;
    return static_cast<long>(answer);
}

State Read(HWND dialog) {
    State state;
    bool hung = false;
    state.status = WindowText(GetDlgItem(dialog, kStatusId));
    HWND bar = GetDlgItem(dialog, kProgressId);
    state.pos = Ask(bar, PBM_GETPOS, 0, hung);
    state.max = Ask(bar, PBM_GETRANGE, FALSE, hung);
    if (hung) state.status = L"(the dialog does not answer)";
    state.update = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
    state.close = IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)) != FALSE;
    return state;
}

std::string Line(const State& state) {
    return "status=" + Utf8(state.status) + "\tpos=" + std::to_string(state.pos) +
           "\tmax=" + std::to_string(state.max) + "\tupdate=" + (state.update ? "1" : "0") +
           "\tclose=" + (state.close ? "1" : "0");
}

std::string Rect(const char* name, const RECT& rect) {
    return std::string(name) + "=" + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
}

int Find(DWORD timeoutMs) {
    HWND dialog = WaitForDialog(timeoutMs);
    if (dialog == nullptr) {
        Print("no dialog");
        return 1;
    }
    Print("title=" + Utf8(WindowText(dialog)));
    Print(Line(Read(dialog)));
    // The controls in tab order, from the first tab stop, and the focus.
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    HWND control = first;
    do {
        wchar_t className[64] = {};
        GetClassNameW(control, className, 64);
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        char style[16];
        std::snprintf(style, sizeof style, "%08lx", static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)));
        Print("tabstop id=" + std::to_string(GetDlgCtrlID(control)) + " class=" + Utf8(className) + " style=" + style +
              " " + Rect("client", rect));
        control = GetNextDlgTabItem(dialog, control, FALSE);
    } while (control != nullptr && control != first);
    char style[16];
    std::snprintf(style, sizeof style, "%08lx", static_cast<unsigned long>(GetWindowLongW(dialog, GWL_STYLE)));
    Print(std::string("dialog style=") + style);
    RECT client;
    GetClientRect(dialog, &client);
    Print(Rect("dialog client", client));
    // Where it opened: its rectangle on the screen, and the work area of its monitor.
    RECT window;
    GetWindowRect(dialog, &window);
    Print(Rect("window", window));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor) != 0)
        Print(Rect("workarea", monitor.rcWork));
    for (const auto& [name, id] : {std::pair<const char*, int>{"update_center", IDOK}, {"close_center", IDCANCEL}}) {
        RECT button;
        GetWindowRect(GetDlgItem(dialog, id), &button);
        Print(std::string(name) + "=" + std::to_string((button.left + button.right) / 2) + " " +
              std::to_string((button.top + button.bottom) / 2));
    }
    return 0;
}

// What a window manager's close does: WM_CLOSE, posted.
int PostClose(DWORD timeoutMs) {
    HWND dialog = WaitForDialog(timeoutMs);
    if (dialog == nullptr || PostMessageW(dialog, WM_CLOSE, 0, 0) == 0) {
        Print("no dialog");
        return 1;
    }
    Print("WM_CLOSE posted");
    return 0;
}

int Watch(const std::wstring& text, DWORD timeoutMs, long permille, const std::string& buttons) {
    const DWORD start = GetTickCount();
    HWND dialog = WaitForDialog(timeoutMs);
    State last;
    bool printed = false;
    while (dialog != nullptr && IsWindow(dialog)) {
        const State state = Read(dialog);
        if (!printed || !state.SameSight(last)) Print(Line(state));
        printed = true;
        last = state;
        const bool full = permille <= 0 || (state.max > 0 && state.pos * 1000LL >= state.max * 1LL * permille);
        if (state.status == text && full && (buttons.empty() || state.Buttons() == buttons)) {
            Print(Line(state));
            RECT rect;
            GetWindowRect(dialog, &rect);
            Print(Rect("window", rect));
            return 0;
        }
        if (GetTickCount() - start >= timeoutMs) break;
        Sleep(kPollMs);
    }
    Print("timeout");
    return 1;
}

std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "find" && argc == 3) return Find(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (command == "close" && argc == 3) return PostClose(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (command == "watch" && argc >= 4 && argc <= 6) {
        return Watch(Wide(argv[2]), static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
                     argc >= 5 ? std::strtol(argv[4], nullptr, 10) : 0, argc == 6 ? argv[5] : "");
    }
    std::fprintf(
        stderr,
        "usage: zemk_dialog_probe find TIMEOUT_MS | watch TEXT TIMEOUT_MS [PERMILLE [BUTTONS]] | close TIMEOUT_MS\n");
    return 2;
}
