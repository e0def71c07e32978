#include "app/dialog/windows/DialogAccessibility.h"

#include <objbase.h>

#include <initguid.h>  // oleacc.h's GUIDs are defined here, not only declared

#include <oleacc.h>

#include <utility>

namespace {

// UI Automation's LiveSetting property, as Dynamic Annotation takes it
// (UIAutomationClient.h of the Windows SDK; mingw-w64's headers lack it).
// Its values are AutomationLiveSetting's: Off 0, Polite 1, Assertive 2.
constexpr GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kLiveSettingPolite = 1;

// Control 1000's and 1001's accessible object: the client area itself.
constexpr DWORD kObject = static_cast<DWORD>(OBJID_CLIENT);
constexpr DWORD kChild = CHILDID_SELF;

}  // namespace

DialogAccessibility::DialogAccessibility(WinEventSink sink) : m_sink(std::move(sink)) {}

DialogAccessibility::~DialogAccessibility() {
    Clear();
    if (m_services != nullptr) m_services->Release();
    if (m_comStarted) CoUninitialize();
}

HRESULT DialogAccessibility::Annotate(HWND status, HWND progress) {
    m_status = status;  // its event is raised with or without the annotations
    m_progress = progress;
    // The annotation service is a COM object: this thread joins COM (a
    // single-threaded apartment, as a window's thread is) unless it has.
    if (!m_comStarted) {
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE too: every success is paired with one CoUninitialize.
        if (SUCCEEDED(joined)) {
            m_comStarted = true;
        } else if (joined != RPC_E_CHANGED_MODE) {  // already in COM, multithreaded: usable as it is
            return joined;
        }
    }
    HRESULT result = S_OK;
    if (m_services == nullptr) {
        result = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                  reinterpret_cast<void**>(&m_services));
        if (FAILED(result)) {
            m_services = nullptr;
            return result;
        }
    }
    HRESULT first = S_OK;
    const auto keep = [&first](HRESULT step) {
        if (SUCCEEDED(first) && FAILED(step)) first = step;
    };
    VARIANT polite{};  // VT_EMPTY until typed
    polite.vt = VT_I4;
    polite.lVal = kLiveSettingPolite;
    keep(m_services->SetHwndProp(status, kObject, kChild, kLiveSettingProperty, polite));
    keep(m_services->SetHwndPropStr(progress, kObject, kChild, PROPID_ACC_NAME, L"Update progress"));
    return first;
}

void DialogAccessibility::Clear() {
    if (m_services == nullptr) {
        m_status = nullptr;
        m_progress = nullptr;
        return;
    }
    MSAAPROPID statusProps[] = {kLiveSettingProperty};
    MSAAPROPID progressProps[] = {PROPID_ACC_NAME};
    if (m_status != nullptr) m_services->ClearHwndProps(m_status, kObject, kChild, statusProps, 1);
    if (m_progress != nullptr) m_services->ClearHwndProps(m_progress, kObject, kChild, progressProps, 1);
    m_status = nullptr;
    m_progress = nullptr;
}

void DialogAccessibility::StatusChanged() const {
    if (m_status == nullptr) return;
    // A reader that follows the live region reads its new text on this event.
    if (m_sink) {
        m_sink(EVENT_OBJECT_LIVEREGIONCHANGED, m_status, OBJID_CLIENT, CHILDID_SELF);
    } else {
        NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, m_status, OBJID_CLIENT, CHILDID_SELF);
    }
}
