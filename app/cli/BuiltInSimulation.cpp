#include "app/cli/BuiltInSimulation.h"

BuiltInSimulation::BuiltInSimulation() {
    sim::BoxConfig config;
    config.serialNumber = L"SIM0001";
    config.mainVersion = 5009;
    config.departureMs = 3000;
    m_bus->AddBox(config);
}
