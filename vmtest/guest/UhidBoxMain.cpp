// zemk-uhid-box: the simulated box behind /dev/uhid, on the real clock. The
// tool in the same VM finds it through hidraw as it finds a real box; the
// box's three departures during an update are UHID_DESTROY and its returns
// UHID_CREATE2, so the tool sees its hidraw node go and come as on USB.
//
// Runs until SIGTERM or SIGINT; then, with --expect-images, compares what it
// received with the images embedded in this program and prints a marker.
//
//   zemk-uhid-box [--name NAME] [--serial SERIAL] [--ready FILE]
//                 [--expect-images] [--fault-fpga-crc BLOCK]
//                 [--port PORT] [--report-bytes N] [--flood PER_SECOND]
//                 [--expect-untouched] [--forge-id-serial]
//
// The hostile options: --port puts the box on USB port PORT (its physical
// path "usb-vmtest-PORT/input0"; two boxes with one serial on two ports are
// twins); --report-bytes gives its descriptor reports of N data bytes
// instead of 127 (0: none); --flood sends that many unsolicited input
// reports of command code 0 per second while it is on the bus
// (UhidBoxPort::SetUnsolicitedFlood);
// --expect-untouched makes it fail when it received any output report;
// --forge-id-serial makes it a device of another maker whose serial number
// is "X", a line feed and a HID_ID line with the box's own IDs.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/DeviceIds.h"
#include "sim/SimBox.h"
#include "sim/linux/RealtimePriority.h"
#include "sim/linux/UhidBoxPort.h"
#include "sim/linux/VendorReportDescriptor.h"
#include "transfer/UpdateImage.h"
#include "vmtest/guest/Markers.h"

namespace {

constexpr uint32_t kSpiRomAddress = 0x200000;
// The release number block at registers 16..19 of I2C device 0xA0 after a
// whole update: target 17, version 1.0.1.
constexpr uint8_t kReleaseRegisters[4] = {17, 1, 0, 1};

struct Options {
    std::string name = "uhid-box";
    std::string serial = "VMBOX0001";
    std::string readyFile;
    bool expectImages = false;
    int faultFpgaCrcBlock = -1;
    std::string port;      // empty: the physical path names the serial
    int reportBytes = -1;  // -1: the box's own 127
    int floodPerSecond = 0;
    bool expectUntouched = false;
    bool forgeIdSerial = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--name" && hasValue)
            options.name = argv[++i];
        else if (arg == "--serial" && hasValue)
            options.serial = argv[++i];
        else if (arg == "--ready" && hasValue)
            options.readyFile = argv[++i];
        else if (arg == "--expect-images")
            options.expectImages = true;
        else if (arg == "--fault-fpga-crc" && hasValue)
            options.faultFpgaCrcBlock = std::atoi(argv[++i]);
        else if (arg == "--port" && hasValue)
            options.port = argv[++i];
        else if (arg == "--report-bytes" && hasValue)
            options.reportBytes = std::atoi(argv[++i]);
        else if (arg == "--flood" && hasValue)
            options.floodPerSecond = std::atoi(argv[++i]);
        else if (arg == "--expect-untouched")
            options.expectUntouched = true;
        else if (arg == "--forge-id-serial")
            options.forgeIdSerial = true;
        else
            return false;
    }
    return true;
}

// An image of this program's own embedded table, looked up without the tool's code.
std::vector<uint8_t> EmbeddedImage(const wchar_t* name) {
    const EmbeddedResourceTable& table = BuiltInResources();
    for (uint32_t i = 0; i < table.count; ++i) {
        const EmbeddedResource& entry = table.entries[i];
        if (std::wcscmp(entry.name, name) == 0) return {entry.data, entry.data + entry.size};
    }
    return {};
}

uint32_t LoaderAddressOf(const std::vector<uint8_t>& loader) {
    if (loader.size() < kImageLoadAddressOffset + 4) return 0;
    const uint8_t* p = loader.data() + kImageLoadAddressOffset;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Compares the box's memory with the images; one failure line per difference.
std::vector<std::string> CompareWithImages(const sim::SimBox& box) {
    std::vector<std::string> differences;
    const auto firmware = EmbeddedImage(IDR_R4B_FIRMWARE);
    const auto loader = EmbeddedImage(IDR_R4B_LOADER);
    const auto fpga = EmbeddedImage(IDR_R4B_FPGA);
    const auto spirom = EmbeddedImage(IDR_R4B_SPIROM);
    if (firmware.empty() || loader.empty() || fpga.empty() || spirom.empty())
        differences.push_back("an embedded image is missing");
    if (box.McuLoader() != loader) differences.push_back("loader received differs from IDR_R4B_LOADER");
    if (box.LoaderAddress() != LoaderAddressOf(loader)) differences.push_back("loader placed at the wrong address");
    if (box.McuMainProgram() != firmware) differences.push_back("main program received differs from IDR_R4B_FIRMWARE");
    if (box.Flash(0, static_cast<uint32_t>(fpga.size())) != fpga)
        differences.push_back("flash from 0 differs from IDR_R4B_FPGA");
    if (box.Flash(kSpiRomAddress, static_cast<uint32_t>(spirom.size())) != spirom)
        differences.push_back("flash from 0x200000 differs from IDR_R4B_SPIROM");
    for (uint8_t i = 0; i < 4; ++i) {
        if (box.I2cRegister(static_cast<uint8_t>(16 + i)) != kReleaseRegisters[i])
            differences.push_back("release register " + std::to_string(16 + i) + " holds " +
                                  std::to_string(box.I2cRegister(static_cast<uint8_t>(16 + i))));
    }
    if (box.GetMode() != sim::Mode::MainProgram) differences.push_back("the box is not running its main program");
    if (!box.OnBus()) differences.push_back("the box is off the bus");
    return differences;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: zemk-uhid-box [--name NAME] [--serial SERIAL] [--ready FILE] "
                     "[--expect-images] [--fault-fpga-crc BLOCK] [--port PORT] [--report-bytes N] "
                     "[--flood PER_SECOND] [--expect-untouched] [--forge-id-serial]\n");
        return 2;
    }
    // Every thread started from here on inherits the blocked signals; main
    // takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sim::BoxConfig config;
    config.serialNumber = std::wstring(options.serial.begin(), options.serial.end());
    config.path = L"uhid:" + config.serialNumber;
    sim::SimBox box(config);
    if (options.faultFpgaCrcBlock >= 0) {
        // A persistent CRC error on one FPGA block: every block end of that
        // block gets a wrong CRC, so all three attempts fail.
        sim::Fault fault;
        fault.code = 105;
        fault.stat = 3;
        fault.block = static_cast<uint32_t>(options.faultFpgaCrcBlock);
        fault.occurrence = 0;
        fault.kind = sim::FaultKind::CrcError;
        box.AddFault(fault);
    }

    sim::uhid::UhidIdentity identity = sim::uhid::IdentityFor(config, kMakerVendorId, kTargetProductId);
    identity.uniq = options.serial;  // the bytes as given: control characters too
    if (options.forgeIdSerial) {
        char forged[64];
        std::snprintf(forged, sizeof forged, "X\nHID_ID=0003:%08X:%08X", kMakerVendorId, kTargetProductId);
        identity.uniq = forged;
        identity.vendor = kMakerVendorId ^ 0xFFFFu;
        identity.product = kTargetProductId ^ 0xFFFFu;
    }
    if (!options.port.empty()) identity.phys = "usb-vmtest-" + options.port + "/input0";
    if (options.reportBytes >= 0)
        identity.reportDescriptor = sim::uhid::VendorReportDescriptor(static_cast<size_t>(options.reportBytes));
    sim::uhid::UhidBoxPort port(box, identity);
    if (options.floodPerSecond > 0) port.SetUnsolicitedFlood(static_cast<unsigned>(options.floodPerSecond));
    std::string reason;
    if (!port.Start(&reason)) {
        vmtest::Fail(options.name + "/uhid-box", reason);
        return 1;
    }
    if (!port.RealtimePump()) vmtest::Note("uhid box: no real-time priority; output reports may be lost");
    if (!options.readyFile.empty()) std::ofstream(options.readyFile) << "ready\n";

    int signal = 0;
    sigwait(&signals, &signal);
    port.Stop();
    if (options.floodPerSecond > 0)
        vmtest::Note("uhid box " + options.serial + ": " + std::to_string(port.FloodReports()) +
                     " unsolicited input reports sent");
    if (options.expectUntouched) {
        return vmtest::Check(port.OutputReports() == 0, options.name + "/untouched",
                             std::to_string(port.OutputReports()) + " output reports reached this box")
                   ? 0
                   : 1;
    }

    vmtest::Note("uhid box " + options.serial + ": " + std::to_string(port.OutputReports()) + " output reports, " +
                 std::to_string(port.DroppedInputReports()) + " input reports not delivered");
    if (!options.expectImages) return 0;
    const std::vector<std::string> differences = CompareWithImages(box);
    std::string why;
    for (const std::string& line : differences) why += (why.empty() ? "" : "; ") + line;
    if (!differences.empty()) {
        const std::vector<std::string> protocol = box.Protocol();
        const size_t from = protocol.size() > 20 ? protocol.size() - 20 : 0;
        for (size_t i = from; i < protocol.size(); ++i) vmtest::Note("box protocol: " + protocol[i]);
    }
    return vmtest::Check(differences.empty(), options.name + "/box-memory", why) ? 0 : 1;
}
