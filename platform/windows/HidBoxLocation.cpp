#include "platform/windows/HidBoxLocation.h"

#include <vector>

#include "platform/windows/WindowsApi.h"

#include <cfgmgr32.h>
#include <setupapi.h>

namespace platform::windows {

namespace {

constexpr uint16_t kBusUsb = 3;  // the transport number the Linux side uses for USB
constexpr const wchar_t* kUsbEnumerator = L"USB\\";
constexpr const wchar_t* kUsbInterfaceMark = L"&MI_";  // a function of a composite device
constexpr int kMaxAncestors = 4;                       // HID node, USB interface, USB device

std::wstring InstanceIdOf(DEVINST node) {
    ULONG chars = 0;
    if (CM_Get_Device_ID_Size(&chars, node, 0) != CR_SUCCESS) return {};
    std::vector<wchar_t> id(chars + 1, L'\0');
    if (CM_Get_Device_IDW(node, id.data(), static_cast<ULONG>(id.size()), 0) != CR_SUCCESS) return {};
    return std::wstring(id.data());
}

// The first string of a registry property that holds one or more strings.
std::wstring FirstString(DEVINST node, ULONG property) {
    ULONG type = 0;
    ULONG bytes = 0;
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, nullptr, &bytes, 0) != CR_BUFFER_SMALL || bytes == 0) {
        return {};
    }
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, text.data(), &bytes, 0) != CR_SUCCESS) return {};
    return std::wstring(text.data());
}

// The device node of an interface path, from a device set of its own.
bool NodeOfInterface(const std::wstring& devicePath, DEVINST& node) {
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    SP_DEVINFO_DATA deviceData{};
    deviceData.cbSize = sizeof deviceData;
    bool found = false;
    if (SetupDiOpenDeviceInterfaceW(set, devicePath.c_str(), 0, &interfaceData)) {
        // The device comes with the interface's detail record, sized by a first call.
        DWORD bytes = 0;
        (void)SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &bytes, nullptr);
        if (bytes >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            std::vector<unsigned char> record(bytes, 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(record.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            found = SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, bytes, nullptr, &deviceData) &&
                    deviceData.DevInst != 0;
            node = deviceData.DevInst;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

HidBoxLocation LocateHidBox(const std::wstring& devicePath) {
    HidBoxLocation location;
    DEVINST node = 0;
    if (!NodeOfInterface(devicePath, node)) return location;
    // Up from the HID node to the first USB node that is not one function
    // of a composite device: the USB device, whose location is its port.
    for (int depth = 0; depth < kMaxAncestors; ++depth) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return location;
        node = parent;
        const std::wstring id = InstanceIdOf(node);
        if (id.rfind(kUsbEnumerator, 0) != 0) return location;  // not USB: no port of the box
        if (id.find(kUsbInterfaceMark) != std::wstring::npos) continue;
        location.busType = kBusUsb;
        location.port = FirstString(node, CM_DRP_LOCATION_PATHS);
        if (location.port.empty()) location.port = FirstString(node, CM_DRP_LOCATION_INFORMATION);
        return location;
    }
    return location;
}

}  // namespace platform::windows
