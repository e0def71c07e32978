// CDeviceList: the boxes of one model found among the HID interfaces present,
// each held as a shared_ptr<CDevice>, in the platform's order. Uses only the
// platform layer's HID access, so it runs the same over hidraw and over the
// simulated bus.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "device/Device.h"

class CDeviceList {
public:
    CDeviceList(uint16_t productId, const CString& logName);

    // Rebuilds the list from the HID interfaces present now. Opens nothing.
    void Enumerate();
    uint32_t GetCount() const;
    // A copy of the entry at `index`; an index not below GetCount() raises
    // std::out_of_range("invalid deque<T> subscript") and changes nothing.
    std::shared_ptr<CDevice> GetAt(uint32_t index) const;

private:
    uint16_t m_productId;
    CString m_strLogName;
    std::deque<std::shared_ptr<CDevice>> m_devices;
};
