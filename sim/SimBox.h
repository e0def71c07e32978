// The simulated box: the stand-in for a real box, as strict as one.
//
// Its core knows no transport: it consumes output reports (report ID first,
// exactly as they crossed the wire) and produces input reports and bus events
// through a BoxPort. SimBus (SimBus.h) puts it on the simulated HID bus; the
// uhid transport puts it behind a kernel HID device. Everything it computes
// (CRC-32 included) it computes with its own code, never with the tool's.
//
// Timed behaviour (late answers, returns to the bus) is scheduled on the
// current clock, so tests run it on the virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Mode { MainProgram, Loader };

struct BoxTrace;

// How a box added to the bus shows there.
enum class Presence {
    OnBus,      // listed and opens
    Absent,     // not on the bus at all: never listed
    OpenFails,  // listed, but every open of it fails
};

// A scripted change of the box's presence, `atMs` after it was put on the
// bus: it arrives (is plugged in) or leaves (is pulled out). A box whose
// first change is an arrival starts off the bus.
struct PresenceChange {
    uint32_t atMs = 0;
    bool arrives = true;  // false: leaves

    bool operator==(const PresenceChange&) const = default;
};

struct BoxConfig {
    std::wstring path = L"sim:1209:0001:SIM0001";
    uint16_t vendorId = 0;   // 0: the build's maker vendor ID
    uint16_t productId = 0;  // 0: the build's target product ID
    std::wstring serialNumber = L"SIM0001";
    std::wstring productString = L"ZEMK R4 B";
    uint16_t inputReportLength = 128;  // report-ID byte included
    uint16_t outputReportLength = 128;
    Mode mode = Mode::MainProgram;
    uint32_t mainVersion = 5009;    // version of the main program in the box
    uint32_t loaderVersion = 1000;  // version of the loader in the box
    uint32_t departureMs = 3000;    // time off the bus after a run step or RESET
    size_t flashSize = 4u << 20;    // erased to 0xFF
    Presence presence = Presence::OnBus;
    // Set: the box replays this recorded trace (TraceReplay.h) instead of
    // running its own programs; faults do not apply.
    std::shared_ptr<const BoxTrace> replay;
    // Scripted arrivals and departures, in any order (applied in time order).
    std::vector<PresenceChange> presenceChanges;
};

// True when the box's first scripted change is an arrival: not on the bus at first.
bool StartsOffTheBus(const BoxConfig& config);

// What can go wrong, scripted per command (and LOAD/FLW2 step) and occurrence.
enum class FaultKind {
    NoAnswer,         // the request is taken, no answer comes
    LateAnswer,       // the answer comes after `delayMs`
    WrongSequence,    // the answer carries sequence number + 1
    WrongCode,        // the answer carries command code `answerCode`
    UnroutedCode,     // instead of the answer, an empty report with code `answerCode` (e.g. 3)
    CodeZeroReports,  // `count` reports with code 0 come before the answer
    ExtraReports,     // `count` copies of the answer follow it, with code `answerCode` (0: its own)
    WriteFailure,     // the write of this request fails (the box is not reading)
    Unplug,           // the box leaves the bus for good at this request (its write fails)
    NoReturn,         // after this run step / RESET the box never comes back
    ReturnAfter,      // after this run step / RESET the box comes back after `delayMs`
    ReturnWrongMode,  // after this run step / RESET the box comes back in the other mode
    CrcError,         // LOAD end: status 3; FLW2 block end: a wrong CRC
    WrongPayload,     // byte `payloadOffset` of the answer carries `payloadValue`
    NotApplied,       // the request is taken (and answered) but changes nothing in the box
    Lost,             // the request is taken, changes nothing, and no answer comes
};

struct Fault {
    uint8_t code = 0;               // command code: 16 VER, 14 LOAD, 105 FLW2, ...
    std::optional<uint8_t> stat;    // LOAD / FLW2 step (byte 3); none: any step
    std::optional<uint32_t> block;  // FLW2: only this block (0-based within one flash write)
    uint32_t occurrence = 1;        // 1-based count of matching requests; 0: every one
    FaultKind kind = FaultKind::NoAnswer;
    uint32_t delayMs = 0;
    uint8_t answerCode = 0;
    uint32_t count = 1;
    uint8_t payloadOffset = 0;  // WrongPayload: 3..127
    uint8_t payloadValue = 0;
    // The simulated box of several that the fault belongs to, 1-based in the
    // order they were put on the bus (SIM0001 = 1); none: every box it is
    // given to. The box itself ignores it: whoever hands out faults reads it.
    std::optional<uint32_t> box;
};

// The side the box talks to: the bus or the uhid transport.
class BoxPort {
public:
    virtual ~BoxPort() = default;
    virtual void DeliverInputReport(const uint8_t* report, size_t length) = 0;  // report ID first
    virtual void LeaveBus() = 0;
    virtual void ReturnToBus() = 0;
};

class SimBox {
public:
    explicit SimBox(BoxConfig config);
    ~SimBox();
    SimBox(const SimBox&) = delete;
    SimBox& operator=(const SimBox&) = delete;

    const BoxConfig& Config() const;
    void AttachPort(BoxPort* port);  // not owned; null detaches

    // One output report, report ID first, `length` = the output report length.
    // False when the box refuses the write (WriteFailure fault, off the bus).
    bool HandleOutputReport(const uint8_t* report, size_t length);

    void AddFault(const Fault& fault);
    void ClearFaults();
    void SendUnsolicited(const uint8_t* report, size_t length);  // an extra input report
    void Unplug();                                               // leaves the bus for good, now

    // Applies the timed events due by now (returns, late answers). Every
    // entry point of the box calls it first; the bus calls it before it
    // lists or opens, so what is due at a tick is seen at that tick.
    void RunDueEvents() const;

    // State, for tests and the whole-sequence checks.
    Mode GetMode() const;
    bool OnBus() const;
    uint32_t RunningVersion() const;
    std::vector<uint8_t> McuMainProgram() const;  // bytes received by the loader
    std::vector<uint8_t> McuLoader() const;       // bytes received by the main program
    uint32_t LoaderAddress() const;
    std::vector<uint8_t> Flash(uint32_t address, uint32_t length) const;
    size_t FlashSize() const;
    uint8_t I2cRegister(uint8_t reg) const;  // device 0xA0
    void SetI2cRegister(uint8_t reg, uint8_t value);
    uint32_t GpioDirection() const;
    uint32_t GpioLevel() const;
    uint8_t LedByte() const;
    void SetLedByte(uint8_t value);
    std::vector<std::vector<uint8_t>> ReceivedReports() const;  // every output report taken
    void ClearReceivedReports();
    std::vector<std::string> Protocol() const;  // the box's own record of refusals and steps
    // A replaying box: the first difference between the tool's requests and
    // the trace, or a recorded request the tool has not sent (yet); empty
    // when every request matched. Always empty for a box of its own.
    std::string ReplayDifference() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace sim
