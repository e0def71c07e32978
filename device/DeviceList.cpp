#include "device/DeviceList.h"

#include <stdexcept>

#include "device/DeviceIds.h"
#include "platform/Hid.h"

CDeviceList::CDeviceList(uint16_t productId, const CString& logName) : m_productId(productId), m_strLogName(logName) {}

void CDeviceList::Enumerate() {
    // Release the devices of the last run, last one first.
    while (!m_devices.empty()) m_devices.pop_back();

    // The platform lists the interfaces of the maker's vendor ID and the
    // list's product ID (testing them in this order) without opening
    // anything; CDevice opens its own handles only in Open, so no handle
    // stays open here. Of those, a box is one whose report lengths could be
    // read.
    for (const platform::HidDeviceInfo& info : platform::CurrentHidBackend().Enumerate(kMakerVendorId, m_productId)) {
        if (!info.capabilitiesValid) continue;

        CString serialNumber = info.serialNumber.substr(0, info.serialNumber.find(L'\0'));
        if (serialNumber.size() > platform::kMaxSerialChars) serialNumber.resize(platform::kMaxSerialChars);

        const HidInterfaceDetail detail{info.path};
        const HidAttributes attributes{info.vendorId, info.productId};
        const HidCapabilities capabilities{info.inputReportLength, info.outputReportLength};
        // The device goes to its shared_ptr right after construction; if the
        // shared_ptr cannot allocate, its constructor deletes the device and
        // the allocation error passes on.
        m_devices.push_back(
            std::shared_ptr<CDevice>(new CDevice(m_strLogName, detail, attributes, capabilities, serialNumber)));
    }
}

uint32_t CDeviceList::GetCount() const { return static_cast<uint32_t>(m_devices.size()); }

std::shared_ptr<CDevice> CDeviceList::GetAt(uint32_t index) const {
    if (index >= m_devices.size()) throw std::out_of_range("invalid deque<T> subscript");
    return m_devices[index];
}
