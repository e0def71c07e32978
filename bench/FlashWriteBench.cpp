// The flash write (FLW2) of an FPGA-sized image against the simulated box, on
// the real clock.
//
//  - Paced: the box sits behind an emulated high-speed link that takes one
//    output report per 125 us (input reports are not paced). The ideal time
//    is the number of output reports sent x 125 us; the counter
//    ideal_over_achieved is ideal / measured wall time (target: >= 0.99).
//    Any time the tool spends between reports, or waiting for answers while
//    the link is idle, lowers it.
//  - Unpaced: the tool's CPU time per MiB written (the writing thread, which
//    also carries the simulated box's handling of each report; and the whole
//    process, which adds the reader thread).
//
// Usage: flash_write_bench [--image_bytes=N] [benchmark flags]
// (default N: 1488012, the size of the current release's FPGA image).
// Exit status 1 when a flash write fails or the flash does not hold the image.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "sim/SimBus.h"

namespace {

constexpr auto kLinkInterval = std::chrono::microseconds(125);
constexpr uint32_t kFpgaAddress = 0;
constexpr int32_t kStageFpga = 2;

std::atomic<bool> g_failed{false};

std::vector<uint8_t> MakeImage(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 0x2545F491u;
    for (uint8_t& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return bytes;
}

double ThreadCpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One box on a simulated bus and an open device on it.
struct Bench {
    explicit Bench(std::chrono::nanoseconds pacing) {
        bus->SetOutputPacing(pacing);
        box = &bus->AddBox(sim::BoxConfig{});
        const sim::BoxConfig& config = box->Config();
        device = std::make_unique<CDevice>(
            L"ZEMKRUpdate", HidInterfaceDetail{config.path}, HidAttributes{kMakerVendorId, kTargetProductId},
            HidCapabilities{config.inputReportLength, config.outputReportLength}, config.serialNumber);
        if (device->Open() != S_OK) Fail("the device does not open");
    }
    ~Bench() {
        device->Close();
        device.reset();
    }

    // One flash write; false (and the whole run marked failed) on failure.
    bool Write(benchmark::State& state, const std::vector<uint8_t>& image) {
        if (!device->FlashWrite(kFpgaAddress, image.data(), static_cast<uint32_t>(image.size()), nullptr, kStageFpga)) {
            state.SkipWithError("the flash write failed");
            g_failed = true;
            return false;
        }
        return true;
    }

    // Output reports the box took since the last call; checks the flash once.
    size_t TakeReports(benchmark::State& state, const std::vector<uint8_t>& image) {
        const size_t count = box->ReceivedReports().size();
        box->ClearReceivedReports();
        if (!checked) {
            checked = true;
            if (box->Flash(kFpgaAddress, static_cast<uint32_t>(image.size())) != image) {
                state.SkipWithError("the flash does not hold the image");
                g_failed = true;
            }
        }
        return count;
    }

    static void Fail(const char* why) {
        std::fprintf(stderr, "flash_write_bench: %s\n", why);
        g_failed = true;
    }

    sim::ScopedSimBus bus;
    sim::SimBox* box = nullptr;
    std::unique_ptr<CDevice> device;
    bool checked = false;
};

void FlashWritePaced(benchmark::State& state, const std::vector<uint8_t>* image) {
    Bench bench(kLinkInterval);
    double ideal = 0;
    double achieved = 0;
    size_t reports = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = bench.Write(state, *image);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (!ok) break;
        const size_t sent = bench.TakeReports(state, *image);
        reports += sent;
        ideal += static_cast<double>(sent) * std::chrono::duration<double>(kLinkInterval).count();
        achieved += elapsed.count();
    }
    if (achieved > 0) state.counters["ideal_over_achieved"] = ideal / achieved;
    state.counters["output_reports"] = static_cast<double>(reports) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image->size()));
}

void FlashWriteCpu(benchmark::State& state, const std::vector<uint8_t>* image) {
    Bench bench(std::chrono::nanoseconds(0));
    double threadCpu = 0;
    double processCpu = 0;
    for (auto _ : state) {
        const double threadStart = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = ThreadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const bool ok = bench.Write(state, *image);
        threadCpu += ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
        processCpu += ThreadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        if (!ok) break;
        state.PauseTiming();
        bench.TakeReports(state, *image);
        state.ResumeTiming();
    }
    const double mib = static_cast<double>(image->size()) * static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
    if (mib > 0) {
        state.counters["thread_cpu_ms_per_MiB"] = threadCpu * 1000.0 / mib;
        state.counters["process_cpu_ms_per_MiB"] = processCpu * 1000.0 / mib;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image->size()));
}

// Takes --image_bytes=N out of the arguments; the rest go to the library.
uint32_t TakeImageBytes(int& argc, char** argv) {
    uint32_t bytes = 1488012;
    const char* flag = "--image_bytes=";
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            bytes = static_cast<uint32_t>(std::strtoul(argv[i] + std::strlen(flag), nullptr, 10));
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t imageBytes = TakeImageBytes(argc, argv);
    if (imageBytes == 0 || imageBytes > 0x200000) {
        std::fprintf(stderr, "flash_write_bench: --image_bytes must be 1 .. 2097152\n");
        return 2;
    }
    const std::vector<uint8_t> image = MakeImage(imageBytes);
    benchmark::RegisterBenchmark("FlashWrite/paced_125us", FlashWritePaced, &image)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FlashWrite/unpaced_cpu", FlashWriteCpu, &image)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
