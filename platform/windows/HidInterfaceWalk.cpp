#include "platform/windows/HidInterfaceWalk.h"

#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>

#include "platform/windows/HidApi.h"

namespace platform::windows {

namespace {

// The serial number query's buffer: 20 wide characters, 40 bytes.
constexpr size_t kSerialBufferChars = kMaxSerialChars;
constexpr ULONG kSerialBufferBytes = static_cast<ULONG>(kSerialBufferChars * sizeof(wchar_t));

// The fixed part of the detail record as this build defines it (8 bytes on
// 64-bit Windows, 6 on 32-bit): the value its cbSize must hold, whatever the
// size of the whole record.
constexpr DWORD kDetailFixedBytes = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);

// The device path out of a filled detail record of `recordBytes` bytes; never
// reads past the record, also when the path is not terminated in it.
std::wstring DevicePathOf(const SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD recordBytes) {
    constexpr size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    const size_t pathChars = (recordBytes - kPathOffset) / sizeof(wchar_t);
    return std::wstring(detail->DevicePath, wcsnlen(detail->DevicePath, pathChars));
}

// What one open query handle tells; closes nothing. False when the
// interface is not listed: its attributes could not be read, or it has other
// IDs than the wanted ones.
bool QueryInterface(HANDLE query, uint16_t vendorId, uint16_t productId, HidDeviceInfo& info) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(query, &attributes)) return false;
    // Vendor, then product, before the interface is asked anything more.
    if (attributes.VendorID != vendorId) return false;
    if (attributes.ProductID != productId) return false;
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;

    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(query, &preparsed)) return true;
    HIDP_CAPS caps{};
    if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        info.capabilitiesValid = true;
        info.inputReportLength = caps.InputReportByteLength;
        info.outputReportLength = caps.OutputReportByteLength;
        wchar_t serial[kSerialBufferChars] = {};
        // Its result is not tested: a box without a serial number leaves the
        // buffer zero, which is the empty serial number.
        (void)HidD_GetSerialNumberString(query, serial, kSerialBufferBytes);
        info.serialNumber = SerialFromBuffer(serial, kSerialBufferChars);
    }
    HidD_FreePreparsedData(preparsed);
    return true;
}

}  // namespace

std::wstring SerialFromBuffer(const wchar_t* buffer, size_t bufferChars) {
    if (buffer == nullptr) return {};
    const size_t limit = bufferChars < kMaxSerialChars ? bufferChars : kMaxSerialChars;
    return std::wstring(buffer, wcsnlen(buffer, limit));
}

std::vector<HidDeviceInfo> WalkHidInterfaces(uint16_t vendorId, uint16_t productId) {
    std::vector<HidDeviceInfo> found;
    GUID hidClass{};
    HidD_GetHidGuid(&hidClass);
    // Not tested: without a set, the first SetupDiEnumDeviceInterfaces fails
    // and the walk ends with nothing found.
    const HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        // Every failure ends the list, not only its end.
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interfaceData)) break;

        DWORD recordBytes = 0;
        (void)SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &recordBytes, nullptr);
        // A record too small for its own fixed part cannot be filled.
        if (recordBytes < kDetailFixedBytes) continue;
        const std::unique_ptr<unsigned char[]> record(new (std::nothrow) unsigned char[recordBytes]());
        if (!record) continue;
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(record.get());
        detail->cbSize = kDetailFixedBytes;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, recordBytes, nullptr, nullptr)) continue;

        HidDeviceInfo info;
        info.path = DevicePathOf(detail, recordBytes);
        const HANDLE query =
            CreateFileW(info.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (query == INVALID_HANDLE_VALUE) continue;
        const bool listed = QueryInterface(query, vendorId, productId, info);
        CloseHandle(query);
        // The detail record goes last, with `record`, at the end of this pass.
        if (listed) found.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace platform::windows
