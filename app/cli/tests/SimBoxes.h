// The simulated boxes the tests of the looking modes (--status, --doctor) put
// on the bus, and what such a box heard. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimBox.h"

// A box of the target model with this serial number, as the bus lists it.
inline sim::BoxConfig Box(const std::wstring& serial) {
    sim::BoxConfig config;
    config.path = L"sim:1209:0001:" + serial;
    config.serialNumber = serial;
    return config;
}

// The command codes a box received, in order.
inline std::vector<uint8_t> CodesReceived(const sim::SimBox& box) {
    std::vector<uint8_t> codes;
    for (const std::vector<uint8_t>& report : box.ReceivedReports()) codes.push_back(report.at(1));
    return codes;
}
