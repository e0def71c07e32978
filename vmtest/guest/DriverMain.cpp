// zemk-vmtest-driver: drives the simulated box behind /dev/uhid with the
// tool's own device code (CDeviceList, CDevice) over the platform's real HID
// backend (hidraw), so every report crosses Linux's HID stack.
//
//   zemk-vmtest-driver short-commands NAME   VER, IICW/IICR, GPIOW/GPIOR,
//                                            SPIW/SPIR through BlinkLED,
//                                            sequence numbers around 255
//   zemk-vmtest-driver update-sequence NAME  UpdateMcu, UpdateFpga,
//                                            UpdateSpiRom, WriteReleaseNo with
//                                            the embedded images, real pauses
//   zemk-vmtest-driver flw2-bench NAME       the FPGA image through FlashWrite,
//                                            timed: FLW2 data packets per second
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/Hid.h"
#include "platform/Text.h"
#include "transfer/UpdateImage.h"
#include "vmtest/guest/Markers.h"

namespace {

// How long FindBox keeps enumerating before it gives up.
constexpr int kFindTimeoutMs = 5000;
constexpr uint32_t kPacketBytes = 56;
// FLW2 packet estimate in Flw2Bench: the image is counted in blocks of this many bytes, each split
// into kPacketBytes packets.
constexpr uint32_t kFlashBlockBytes = 0x10000;

// Collects the results of one scenario: each check is reported under "scenario/name" and failures
// are counted. Finish turns the count into the exit code.
class Checks {
public:
    explicit Checks(std::string scenario) : m_scenario(std::move(scenario)) {}
    bool operator()(bool ok, const std::string& name, const std::string& why = "") {
        if (!vmtest::Check(ok, m_scenario + "/" + name, why.empty() ? "failed" : why)) ++m_failures;
        // Returning ok lets a caller use one check both to report and to decide whether to go on.
        return ok;
    }
    int Finish() {
        // A summary check for the whole scenario, then exit code 0 only when no check failed.
        vmtest::Check(m_failures == 0, m_scenario, std::to_string(m_failures) + " checks failed");
        return m_failures == 0 ? 0 : 1;
    }
    const std::string& Scenario() const { return m_scenario; }

private:
    std::string m_scenario;
    int m_failures = 0;
};

// Records every progress report; a stage is done when it reported (stage, 2, 0).
class ProgressRecorder final : public IDeviceUpdateCB {
public:
    // Keeps the latest value per stage for each state: 0 is the announced total, 1 the last
    // intermediate value and 2 the end result. Other states are ignored.
    void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) override {
        if (state == 0) m_total[stage] = value;
        if (state == 1) m_last[stage] = value;
        if (state == 2) m_end[stage] = value;
    }
    // A stage that never reported state 2 counts as not succeeded.
    bool Succeeded(int32_t stage) const { return m_end.count(stage) && m_end.at(stage) == 0; }
    std::string Describe(int32_t stage) const {
        auto get = [](const std::map<int32_t, int32_t>& m, int32_t k) {
            // Missing entries show as "-" so Describe stays readable for a stage that stopped
            // early.
            return m.count(k) ? std::to_string(m.at(k)) : std::string("-");
        };
        return "stage " + std::to_string(stage) + ": total " + get(m_total, stage) + ", last " + get(m_last, stage) +
               ", end " + get(m_end, stage);
    }

private:
    std::map<int32_t, int32_t> m_total, m_last, m_end;
};

void PrintLog(const CDevice& device) {
    // The whole log, also lines from before the scenario, flushed so it interleaves correctly with
    // other output.
    for (const CString& line : device.GetLogLines()) std::printf("devlog: %s\n", platform::ToUtf8(line).c_str());
    std::fflush(stdout);
}

bool LogHas(const CDevice& device, const std::wstring& text, size_t times = 1) {
    size_t found = 0;
    for (const CString& line : device.GetLogLines())
        if (line.find(text) != std::wstring::npos) ++found;
    // True only for exactly `times` matching lines, not at least that many. Matching is by
    // substring.
    return found == times;
}

// The first box of the target model, found through the real backend; device
// creation through uhid is asynchronous, so the list is taken until it shows one.
std::shared_ptr<CDevice> FindBox(CDeviceList& list) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFindTimeoutMs);
    for (;;) {
        // Enumerating again on each pass picks up a device that appeared since the last pass.
        list.Enumerate();
        if (list.GetCount() > 0) return list.GetAt(0);
        if (std::chrono::steady_clock::now() >= end) return nullptr;
        // Polls every 20 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int ShortCommands(Checks& check, CDevice& device) {
    uint32_t version = 0;
    check(device.ReadVersion(version) && version >= 5000, "ver-main-program", "VER gave " + std::to_string(version));

    const uint32_t written[4] = {0x21, 0x02, 0x03, 0x04};
    bool wroteAll = true;
    // The write comes before && so all four writes run even after one fails.
    for (uint32_t i = 0; i < 4; ++i) wroteAll = device.I2cWrite(16 + i, written[i]) && wroteAll;
    uint32_t value = 0;
    // The four bytes written to 16..19 are expected back as one little-endian word from 0xA0: 0x21
    // is the lowest byte and 0x04 the highest.
    check(wroteAll && device.I2cRead(0xA0, value) && value == 0x04030221u, "iicw-iicr",
          "IICR gave " + std::to_string(value));

    uint32_t direction = 0, level = 0;
    // Only the bits just written are checked (0x5 of direction, 0x1 of level); other pins may hold
    // anything.
    check(device.GpioWrite(0x5, 0x1) && device.GpioRead(direction, level) && (direction & 0x5) == 0x5 &&
              (level & 0x1) == 0x1,
          "gpiow-gpior", "GPIOR gave direction " + std::to_string(direction) + " level " + std::to_string(level));

    uint8_t led = 0;
    // Bit 0x20 of the byte read over SPI must follow the blink state: set after BlinkLED(true),
    // clear after BlinkLED(false).
    const bool on = device.BlinkLED(true) && device.SpiRead(led) && (led & 0x20);
    check(on, "blink-on", "LED byte " + std::to_string(led));
    const bool off = device.BlinkLED(false) && device.SpiRead(led) && !(led & 0x20);
    check(off, "blink-off", "LED byte " + std::to_string(led));

    // 300 strict round trips: the sequence number wraps past 255 on the way,
    // and every answer must come back through hidraw with the right number.
    const auto start = std::chrono::steady_clock::now();
    int ok = 0;
    for (int i = 0; i < 300; ++i) ok += device.ReadVersion(version) ? 1 : 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(ok == 300, "ver-300-round-trips", std::to_string(ok) + " of 300 answered");
    // The rate counts only the round trips that were answered.
    vmtest::Bench("ver-round-trips", ok / seconds, "per_s");

    // Close and open again: the reader thread must end and start on hidraw.
    device.Close();
    check(device.Open() == S_OK && device.ReadVersion(version), "reopen", "VER after Close and Open failed");
    // Results travel through check; the return value is always 0.
    return 0;
}

int UpdateSequence(Checks& check, CDevice& device) {
    const UpdateImage firmware = LoadUpdateImage(IDR_R4B_FIRMWARE);
    const UpdateImage loader = LoadUpdateImage(IDR_R4B_LOADER);
    const UpdateImage fpga = LoadUpdateImage(IDR_R4B_FPGA);
    const UpdateImage spirom = LoadUpdateImage(IDR_R4B_SPIROM);
    // On the guest every image must be present, unlike the unit tests, where the FPGA and SPIROM
    // images may be empty.
    if (!check(firmware.size && loader.size && fpga.size && spirom.size, "images", "an embedded image is missing"))
        return 1;

    ProgressRecorder progress;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start] {
        return std::to_string(
                   static_cast<int>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())) +
               " s";
    };
    const bool mcu = device.UpdateMcu(firmware, loader, &progress);
    check(mcu && progress.Succeeded(1), "update-mcu", progress.Describe(1));
    vmtest::Note("uCOM done after " + elapsed());
    // Two departures so far: into the loader and back into the main program.
    check(LogHas(device, L"Succeeded to open loader.") && LogHas(device, L"Succeeded to open main program."),
          "mcu-reopened-twice", "re-open lines missing from the device log");
    // Each stage runs only when the one before it succeeded, so after a failure the later checks
    // fail without touching the box.
    const bool fpgaOk = mcu && device.UpdateFpga(fpga, &progress);
    check(fpgaOk && progress.Succeeded(2), "update-fpga", progress.Describe(2));
    vmtest::Note("FPGA done after " + elapsed());
    // Exactly two such lines by now: one from the MCU stage and one from the box's return after
    // the FPGA stage.
    check(LogHas(device, L"Succeeded to open main program.", 2), "fpga-reopened",
          "the box's return after RESET is missing from the device log");
    const bool spiromOk = fpgaOk && device.UpdateSpiRom(spirom, &progress);
    check(spiromOk && progress.Succeeded(3), "update-spirom", progress.Describe(3));
    const bool release = spiromOk && device.WriteReleaseNo();
    check(release, "write-release-no");
    uint8_t target = 0, major = 0, minor = 0, patch = 0;
    // The release number must read back as 17, 1, 0, 1.
    check(release && device.ReadReleaseNo(&target, &major, &minor, &patch) && target == 17 && major == 1 &&
              minor == 0 && patch == 1,
          "read-release-no");
    vmtest::Note("whole sequence took " + elapsed());
    return 0;
}

int Flw2Bench(Checks& check, CDevice& device) {
    const UpdateImage fpga = LoadUpdateImage(IDR_R4B_FPGA);
    if (!check(fpga.size > 0, "image", "IDR_R4B_FPGA missing")) return 1;
    uint64_t packets = 0;
    for (uint32_t done = 0; done < fpga.size;) {
        const uint32_t n = std::min(kFlashBlockBytes, fpga.size - done);
        // Worked number: a full block of 0x10000 = 65536 bytes gives 65536/56 = 1170 full packets
        // plus one, 1171. The extra packet is counted even when n is a multiple of 56.
        packets += n / kPacketBytes + 1;  // a block always ends with a short packet
        done += n;
    }
    const auto start = std::chrono::steady_clock::now();
    // FlashWrite runs without a progress callback, so the timing covers only the write.
    const bool ok = device.FlashWrite(0, fpga.data, fpga.size, nullptr, 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(ok && LogHas(device, L"download end") && !LogHas(device, L"CRC error", 1), "flash-write",
          "FlashWrite of the FPGA image failed");
    if (ok) {
        // The rate is computed only after a successful write, so a failed run reports no
        // benchmark.
        vmtest::Bench("flw2-packets", packets / seconds, "per_s");
        vmtest::Note(std::to_string(packets) + " FLW2 data packets (" + std::to_string(fpga.size) + " bytes) in " +
                     std::to_string(seconds) + " s");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zemk-vmtest-driver short-commands|update-sequence|flw2-bench NAME\n");
        // Exit code 2 for a wrong call, apart from the 0/1 of Finish.
        return 2;
    }
    const std::string mode = argv[1];
    // argv[2] names the scenario and prefixes every check.
    Checks check(argv[2]);

    CDeviceList list(kTargetProductId, L"ZEMKRUpdate");
    std::shared_ptr<CDevice> device = FindBox(list);
    if (!check(device != nullptr, "found", "no box of the target model through hidraw within 5 s"))
        return check.Finish();
    // Both report lengths must be 128 as seen through hidraw.
    check(device->GetInputReportLength() == 128 && device->GetOutputReportLength() == 128, "report-lengths",
          "lengths " + std::to_string(device->GetInputReportLength()) + "/" +
              std::to_string(device->GetOutputReportLength()));
    vmtest::Note("box at " + platform::ToUtf8(device->GetDevicePath()) + ", serial " +
                 platform::ToUtf8(device->GetSerialNumber()));
    if (!check(device->Open() == S_OK, "open", "Open failed")) {
        // On a failed Open the log is printed before exiting, since Close is never reached.
        PrintLog(*device);
        return check.Finish();
    }
    if (mode == "short-commands")
        ShortCommands(check, *device);
    else if (mode == "update-sequence")
        UpdateSequence(check, *device);
    else if (mode == "flw2-bench")
        Flw2Bench(check, *device);
    else
        check(false, "mode", "unknown mode " + mode);
    device->Close();
    // Printed after Close so the log also holds what Close logged.
    PrintLog(*device);
    return check.Finish();
}
