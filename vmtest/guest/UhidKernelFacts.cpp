// zemk-vmtest-uhid-facts: checks, against the guest's real kernel, the facts
// of hidraw over uhid on which the tool's hidraw backend and the uhid box rely:
// node creation, report layout and lengths in both directions, what a vanished
// device does to a blocked read, to poll and to write, and re-creation on the
// same control file. With --bench it measures raw hidraw report rates instead.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sim/linux/RealtimePriority.h"
#include "sim/linux/UhidDevice.h"
#include "sim/linux/VendorReportDescriptor.h"
#include "vmtest/guest/HidrawNode.h"
#include "vmtest/guest/Markers.h"

using sim::uhid::UhidDevice;
using sim::uhid::UhidEvent;
using sim::uhid::UhidIdentity;

namespace {

constexpr uint32_t kVendor = 0x1209;
constexpr uint32_t kProduct = 0x0001;
constexpr int kNodeTimeoutMs = 5000;

UhidIdentity ProbeIdentity(const std::string& uniq) {
    UhidIdentity identity;
    identity.name = "vmtest probe";
    identity.phys = "vmtest/" + uniq;
    identity.uniq = uniq;
    identity.vendor = kVendor;
    identity.product = kProduct;
    identity.reportDescriptor = sim::uhid::VendorReportDescriptor();
    return identity;
}

// The next output report, skipping open/close/start notices.
UhidEvent NextOutput(UhidDevice& device, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return {};
        UhidEvent event = device.Read(left);
        if (event.kind == UhidEvent::Kind::Output || event.kind == UhidEvent::Kind::Failed) return event;
    }
}

std::string Errno(int error) { return std::to_string(error) + " (" + std::strerror(error) + ")"; }

int RunFacts() {
    int failures = 0;
    auto check = [&](bool ok, const std::string& name, const std::string& why) {
        if (!vmtest::Check(ok, "uhid-facts/" + name, why)) ++failures;
        return ok;
    };

    UhidDevice device;
    std::string reason;
    if (!check(device.OpenControl(&reason), "open-uhid", reason)) return 1;
    if (!check(device.Create(ProbeIdentity("VMFACTS1"), &reason), "create", reason)) return 1;

    const auto created = std::chrono::steady_clock::now();
    const std::string node = vmtest::WaitForHidrawNode("VMFACTS1", kNodeTimeoutMs);
    if (!check(!node.empty(), "hidraw-node-appears", "no hidraw node within 5 s")) return 1;
    vmtest::Note(
        "hidraw node " + node + " after " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - created).count()) +
        " ms");

    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (!check(fd >= 0, "hidraw-open", Errno(errno))) return 1;

    hidraw_devinfo info{};
    check(::ioctl(fd, HIDIOCGRAWINFO, &info) == 0 && info.bustype == BUS_USB &&
              static_cast<uint16_t>(info.vendor) == kVendor && static_cast<uint16_t>(info.product) == kProduct,
          "rawinfo", "HIDIOCGRAWINFO gave bus " + std::to_string(info.bustype));

    int descriptorSize = 0;
    check(::ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) == 0 &&
              descriptorSize == static_cast<int>(sim::uhid::VendorReportDescriptor().size()),
          "descriptor-size", "HIDIOCGRDESCSIZE gave " + std::to_string(descriptorSize));

    // Output: the tool writes 128 bytes, report ID 0 first; the device gets
    // the same 128 bytes, report ID included.
    std::vector<uint8_t> report(128);
    for (size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i * 7 + 3);
    const ssize_t written = ::write(fd, report.data(), report.size());
    check(written == 128, "write-128", "write returned " + std::to_string(written) + " errno " + Errno(errno));
    UhidEvent out = NextOutput(device, 2000);
    check(out.kind == UhidEvent::Kind::Output && out.reportType == UHID_OUTPUT_REPORT, "output-arrives",
          "no UHID_OUTPUT within 2 s");
    check(out.data == report, "output-keeps-report-id",
          "UHID_OUTPUT carried " + std::to_string(out.data.size()) + " bytes, first " +
              (out.data.empty() ? std::string("none") : std::to_string(out.data[0])));

    // Input: the device sends 127 bytes (unnumbered report); hidraw delivers 127.
    std::vector<uint8_t> input(127);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(0xA0 ^ i);
    check(device.Input(input.data(), input.size()), "input2", "UHID_INPUT2 refused");
    std::vector<uint8_t> got(128);
    const ssize_t readBytes = ::read(fd, got.data(), got.size());
    check(readBytes == 127 && std::equal(input.begin(), input.end(), got.begin()), "read-127-without-report-id",
          "read returned " + std::to_string(readBytes));

    // A reader blocked in read() when the device goes: EIO.
    auto blocked = std::async(std::launch::async, [fd] {
        std::vector<uint8_t> buffer(128);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        return n < 0 ? errno : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    check(device.Destroy(&reason), "destroy", reason);
    const bool ended = blocked.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (check(ended, "blocked-read-ends-on-destroy", "read still blocked 3 s after UHID_DESTROY")) {
        const int error = blocked.get();
        check(error == EIO, "blocked-read-eio", "read failed with " + Errno(error));
    }
    pollfd pfd{fd, POLLIN, 0};
    const int polled = ::poll(&pfd, 1, 0);
    check(polled == 1 && (pfd.revents & POLLERR) && (pfd.revents & POLLHUP), "poll-err-hup",
          "poll gave revents " + std::to_string(pfd.revents));
    const ssize_t lateWrite = ::write(fd, report.data(), report.size());
    const int lateError = errno;
    check(lateWrite < 0 && lateError == ENODEV, "write-enodev",
          "write returned " + std::to_string(lateWrite) + " errno " + Errno(lateError));
    ::close(fd);
    check(!vmtest::HidrawNodeExists("VMFACTS1"), "node-gone", "hidraw node still listed after UHID_DESTROY");

    // Re-creation on the same control file gives a working device again.
    check(device.Create(ProbeIdentity("VMFACTS1"), &reason), "recreate", reason);
    const std::string again = vmtest::WaitForHidrawNode("VMFACTS1", kNodeTimeoutMs);
    if (check(!again.empty(), "recreated-node-appears", "no hidraw node within 5 s")) {
        const int fd2 = ::open(again.c_str(), O_RDWR | O_CLOEXEC);
        const bool wrote = fd2 >= 0 && ::write(fd2, report.data(), report.size()) == 128;
        UhidEvent out2 = NextOutput(device, 2000);
        check(wrote && out2.data == report, "recreated-round-trip", "write or UHID_OUTPUT failed");
        if (fd2 >= 0) ::close(fd2);
    }
    device.Destroy();
    vmtest::Check(failures == 0, "uhid-facts", std::to_string(failures) + " checks failed");
    return failures == 0 ? 0 : 1;
}

// --- raw hidraw rates: the baseline for the tool's own figures -------------

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct WriterResult {
    int roundTrips = 0;  // strict write-then-read pairs completed
    double roundTripSeconds = 0;
    int writes = 0;  // back-to-back writes completed
    double writeSeconds = 0;
};

// The tool's side of the raw measurement: plain hidraw writes and reads, no
// device code. Byte 1 of a report asks the device side for an answer (1) or
// not (2).
WriterResult RunWriter(const std::string& node, int roundTrips, int writes) {
    WriterResult result;
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return result;
    uint8_t report[128];
    std::memset(report, 0x11, sizeof(report));
    report[0] = 0;
    report[1] = 1;
    uint8_t buffer[128];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        if (::write(fd, report, sizeof(report)) != 128 || ::read(fd, buffer, sizeof(buffer)) != 127) break;
        ++result.roundTrips;
    }
    result.roundTripSeconds = Seconds(std::chrono::steady_clock::now() - start);
    report[1] = 2;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < writes; ++i) {
        if (::write(fd, report, sizeof(report)) != 128) break;
        ++result.writes;
    }
    result.writeSeconds = Seconds(std::chrono::steady_clock::now() - start);
    ::close(fd);
    return result;
}

// One measurement. The writer runs in a process of its own, as the tool and
// the uhid box do: on one emulated CPU a switch between two address spaces
// costs far more than one between two threads of a process.
int RunBench(int roundTrips, int writes, bool realtimeSink) {
    UhidDevice device;
    std::string reason;
    if (!device.OpenControl(&reason) || !device.Create(ProbeIdentity("VMBENCH1"), &reason)) {
        vmtest::Fail("raw-bench", reason);
        return 1;
    }
    const std::string node = vmtest::WaitForHidrawNode("VMBENCH1", kNodeTimeoutMs);
    if (node.empty()) {
        vmtest::Fail("raw-bench", "no hidraw node");
        return 1;
    }
    int results[2];
    if (::pipe(results) != 0) return 1;
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(results[0]);
        const WriterResult result = RunWriter(node, roundTrips, writes);
        [[maybe_unused]] ssize_t ignored = ::write(results[1], &result, sizeof(result));
        ::_exit(0);
    }
    ::close(results[1]);

    // The device side: answers the reports that ask for it, counts the rest.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread sink([&] {
        std::string why;
        if (realtimeSink && !sim::uhid::RaiseToRealtimePriority(&why)) vmtest::Note(why);
        std::vector<uint8_t> answer(127, 0x55);
        while (!stop) {
            UhidEvent event = device.Read(100);
            if (event.kind != UhidEvent::Kind::Output || event.data.size() < 2) continue;
            if (event.data[1] == 1)
                device.Input(answer.data(), answer.size());
            else
                ++received;
        }
    });

    WriterResult result;
    const bool got = ::read(results[0], &result, sizeof(result)) == static_cast<ssize_t>(sizeof(result));
    ::close(results[0]);
    ::waitpid(writer, nullptr, 0);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (received < static_cast<uint64_t>(result.writes) && std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    sink.join();
    device.Destroy();

    const std::string suffix = realtimeSink ? "" : "-plain-sink";
    if (!got || result.roundTrips != roundTrips || result.writes != writes) {
        vmtest::Fail("raw-bench", "a hidraw write or read failed");
        return 1;
    }
    vmtest::Bench("raw-round-trips" + suffix, result.roundTrips / result.roundTripSeconds, "per_s");
    vmtest::Bench("raw-writes" + suffix, result.writes / result.writeSeconds, "per_s");
    vmtest::Note("raw writes" + suffix + ": " + std::to_string(result.writes) + " written, " +
                 std::to_string(received.load()) + " reached the device");
    // Without flow control in uhid only a device reader that keeps up loses
    // nothing; the box's transport depends on that.
    if (realtimeSink && received != static_cast<uint64_t>(result.writes)) {
        vmtest::Fail("raw-bench", "reports lost on the way to a real-time device reader");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bench") {
        const int writes = argc > 2 ? std::atoi(argv[2]) : 26000;
        const bool ok = RunBench(2000, writes, false) == 0 && RunBench(2000, writes, true) == 0;
        if (ok) vmtest::Pass("raw-bench");
        return ok ? 0 : 1;
    }
    return RunFacts();
}
