// A CDevice on the simulated bus, run on the virtual clock. The clock is
// declared first so that it outlives the bus, the box's timeline and the
// device's reader thread; the device goes first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace device_test {

// The message of a log line, without its "[timestamp] " prefix.
inline std::wstring MessageOf(const std::wstring& line) {
    const size_t end = line.find(L"] ");
    return end == std::wstring::npos ? line : line.substr(end + 2);
}

inline std::vector<std::wstring> Messages(const CDevice& device) {
    std::vector<std::wstring> messages;
    for (const CString& line : device.GetLogLines()) messages.push_back(MessageOf(line));
    return messages;
}

inline size_t CountOf(const std::vector<std::wstring>& messages, const std::wstring& message) {
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
}

inline std::shared_ptr<CDevice> MakeDevice(const sim::BoxConfig& config, uint16_t inputLength, uint16_t outputLength,
                                           CDevice::ReaderThreadStarter readerStarter = {}) {
    const HidAttributes attributes{config.vendorId != 0 ? config.vendorId : kMakerVendorId,
                                   config.productId != 0 ? config.productId : kTargetProductId};
    return std::make_shared<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{config.path}, attributes,
                                     HidCapabilities{inputLength, outputLength}, config.serialNumber,
                                     std::move(readerStarter));
}

inline std::shared_ptr<CDevice> MakeDevice(const sim::BoxConfig& config,
                                           CDevice::ReaderThreadStarter readerStarter = {}) {
    return MakeDevice(config, config.inputReportLength, config.outputReportLength, std::move(readerStarter));
}

class SimDeviceTest : public ::testing::Test {
protected:
    // Puts a box on the bus and makes the device for it (not opened).
    void AddBox(const sim::BoxConfig& config = sim::BoxConfig{}) {
        box = &bus->AddBox(config);
        device = MakeDevice(config);
    }

    // A box on the bus and its device, opened.
    void OpenBox(const sim::BoxConfig& config = sim::BoxConfig{}) {
        AddBox(config);
        ASSERT_EQ(device->Open(), S_OK);
    }

    // The output reports that the box took with command code `code`.
    std::vector<std::vector<uint8_t>> Received(uint8_t code) const {
        std::vector<std::vector<uint8_t>> reports;
        for (auto& report : box->ReceivedReports()) {
            if (report.size() > 1 && report[1] == code) reports.push_back(report);
        }
        return reports;
    }

    std::vector<std::wstring> Log() const { return Messages(*device); }
    std::wstring LastMessage() const { return Log().back(); }
    uint64_t Now() { return clock->ElapsedMs(); }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    sim::SimBox* box = nullptr;
    std::shared_ptr<CDevice> device;
};

}  // namespace device_test
