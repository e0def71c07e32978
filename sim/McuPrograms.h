// The box's microcontroller: which program runs (main program or loader),
// the versions of both, and the LOAD command with which the running program
// receives the other one.
//
// LOAD steps (byte 3): 0 start, 1 data record, 2 end, 4 run. The main
// program receives the loader at the loader's own address; the loader
// receives the main program at address 0. Records come at contiguous
// addresses from the base, 16 bytes each. The end step checks the size and
// the CRC-32 of what came; on a mismatch it answers status 3 and the old
// program stays. The run step starts the received program (the box leaves
// the bus and comes back running it).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/BoxRequest.h"

namespace sim {

class McuPrograms {
public:
    static constexpr uint32_t kRecordSize = 16;
    static constexpr uint32_t kVersionOffset = 0x124;
    static constexpr uint32_t kHeaderEnd = 0x12C;        // both header words inside
    static constexpr uint32_t kMaxImageSize = 1u << 20;  // the microcontroller's memory

    McuPrograms(Mode mode, uint32_t mainVersion, uint32_t loaderVersion);

    // One LOAD request. `crcFault` makes the end step find a CRC mismatch.
    Outcome HandleLoad(const Request& request, size_t inputReportLength, bool crcFault);

    // The box restarts (leaves the bus): a transfer in progress is lost.
    void Abandon();
    // The box comes back running `mode`.
    void Start(Mode mode);

    Mode RunningMode() const { return m_mode; }
    uint32_t RunningVersion() const { return m_mode == Mode::MainProgram ? m_mainVersion : m_loaderVersion; }
    uint32_t VersionOf(Mode mode) const { return mode == Mode::MainProgram ? m_mainVersion : m_loaderVersion; }
    const std::vector<uint8_t>& MainProgram() const { return m_mainProgram; }
    const std::vector<uint8_t>& Loader() const { return m_loader; }
    uint32_t LoaderAddress() const { return m_loaderAddress; }

private:
    Outcome StartStep(const Request& request, size_t inputReportLength);
    Outcome RecordStep(const Request& request);
    Outcome EndStep(const Request& request, size_t inputReportLength, bool crcFault);
    Outcome RunStep(const Request& request);

    Mode m_mode;
    uint32_t m_mainVersion;
    uint32_t m_loaderVersion;
    std::vector<uint8_t> m_mainProgram;  // what the loader last accepted
    std::vector<uint8_t> m_loader;       // what the main program last accepted
    uint32_t m_loaderAddress = 0;

    // The transfer in progress.
    bool m_started = false;
    bool m_haveBase = false;
    uint32_t m_base = 0;
    std::vector<uint8_t> m_received;
    bool m_endAccepted = false;
};

}  // namespace sim
