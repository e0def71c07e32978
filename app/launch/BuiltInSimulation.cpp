/*
 * Builds the simulated bus from a SimulationSetup: one box per number from 1 to boxCount, each a
 * copy of the setup's config with its own serial, the --sim-box options meant for it and its
 * faults, all added to the bus in number order. Only box 1 is kept in m_box, where
 * ReplayDifference reads it.
 */
#include "app/launch/BuiltInSimulation.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "sim/FaultText.h"

BuiltInSimulation::BuiltInSimulation(const SimulationSetup& setup) {
    m_bus->SetOutputPacing(setup.outputPacing);
    // A boxCount of 0 still gives one box.
    for (unsigned number = 1; number <= std::max(setup.boxCount, 1u); ++number) {
        sim::BoxConfig config = setup.config;
        if (number > 1) {
            // SIM0002 ...: the serial and the path's serial part follow the number.
            wchar_t serial[16];
            std::swprintf(serial, 16, L"SIM%04u", number);
            const std::wstring& first = setup.config.serialNumber;
            if (config.path.size() >= first.size() &&
                config.path.compare(config.path.size() - first.size(), first.size(), first) == 0) {
                // The path's tail is replaced only when it ends with box 1's serial, so box 3's
                // path then ends in SIM0003; any other path is left as it is.
                config.path.replace(config.path.size() - first.size(), first.size(), serial);
            }
            config.serialNumber = serial;
        }
        for (const SimulationSetup::BoxOnlyOption& option : setup.boxOnlyOptions) {
            std::string unused;  // checked by ParseSimulationSetup
            if (option.box == number) sim::ParseBoxOption(option.text, config, unused);
        }
        // A replayed box sits on the port its trace names.
        sim::SimBox& box =
            number == 1 && !setup.port.empty() ? m_bus->AddBox(config, setup.port) : m_bus->AddBox(config);
        if (number == 1) m_box = &box;
        for (const sim::Fault& fault : setup.faults) {
            // A fault that names no box goes to every box.
            if (!fault.box || *fault.box == number) box.AddFault(fault);
        }
    }
}
