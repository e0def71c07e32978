// N boxes updated at once, each by its own update pass (UpdatePass with its
// own CDevice, in its own thread), on the real clock. Every simulated box sits
// behind a paced link of its own (PassBench.h: one output report per 125 us,
// input not paced; back from each restart after 900 ms), as boxes on separate
// USB ports do.
//
// A pass is mostly its fixed pauses (500 + 500 after "Device detected.", 500
// before the loader, 1000 before looking for it, 15000 before looking for the
// new main program, 15000 after the FPGA's reset, 500 before "Update
// succeeded." = 33 s), which N passes spend side by side. So that they do not
// hide what N boxes cost, the pauses are taken out of the comparison:
//  - active_over_one = (wall(N) - pauses) / (wall(1) - pauses): the time the
//    slowest of N passes spends beyond its pauses, against one pass alone
//    (goal: <= 1.05 for N = 8). Whatever the passes take from each other
//    (CPU, locks) raises it.
//  - wall_over_one = wall(N) / wall(1), pauses included.
//  - active_over_link = (wall(N) - pauses) / (output reports of the busiest
//    box x 125 us): the same time against what the link alone needs, which
//    does not rest on the one-box run's own noise.
//  - process_cpu_ms_per_box_MiB: the whole process's CPU time (the passes,
//    the reader threads, the simulated boxes' handling of every report and
//    their timelines) / N / MiB of images sent per box (the four images; the
//    smoke run: the loader); pass_thread_cpu_ms_per_box_MiB:
//    the pass threads' alone (they also carry each box's handling of the
//    reports they write).
// The ratios need the N = 1 run, which runs first (keep it in a filter).
//
// ManyBoxes/station: what a station (--watch --trace) holds as it goes on,
// per 1,000 passes: a thousand arrivals and departures of several simulated
// boxes on the virtual clock (app/fleet/tests/StationSoak.h: mostly passes
// that end early, a few whole ones), with the open descriptors, the pass
// threads the run holds, VmSize and VmRSS after the first 50 passes and after
// the last, and their growth per 1,000 passes; then the bytes of one summary
// row (BoxPassRecord): its sizeof, plus what its strings hold on the heap
// (each string longer than the string object keeps in place: its capacity
// and terminator), averaged over the run's rows.
//
// Usage: many_boxes_bench [--smoke] [benchmark flags]
// --smoke: a short run for CI with N = 1 and 4, each pass ended by its box
// after the loader and the first restart (PassBench.h): about 3.5 s per N,
// fixed pauses 3 s; and a station of 150 passes.
// Exit status 1 when a pass does not end as expected or a box does not hold
// what it was sent, or the station did not get through its passes.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/fleet/tests/StationSoak.h"
#include "app/pass/PassProtection.h"
#include "app/pass/UpdatePass.h"
#include "app/terminal/BoxPassRecord.h"
#include "bench/PassBench.h"
#include "device/DeviceIds.h"
#include "platform/VirtualClock.h"
#include "platform/tests/TemporaryFolder.h"
#include "sim/SimBus.h"
#include "transfer/UpdateImage.h"

namespace {

constexpr double kFullPassPausesSeconds = 33.0;
constexpr double kSmokePausesSeconds = 3.0;  // 500 + 500, 500 + 1000, and 500 after the error text
constexpr uint32_t kSpiRomAddress = 0x200000;

std::atomic<bool> g_failed{false};
double g_oneBoxWallSeconds = 0;  // set by the N = 1 run

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<uint8_t> BytesOf(const wchar_t* name) {
    const UpdateImage image = LoadUpdateImage(name);
    return image.data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(image.data, image.data + image.size);
}

struct Images {
    std::vector<uint8_t> main = BytesOf(IDR_R4B_FIRMWARE);
    std::vector<uint8_t> loader = BytesOf(IDR_R4B_LOADER);
    std::vector<uint8_t> fpga = BytesOf(IDR_R4B_FPGA);
    std::vector<uint8_t> spirom = BytesOf(IDR_R4B_SPIROM);

    // The image bytes one pass sends: every image, or the smoke run's loader alone.
    double MiB(bool smoke) const {
        const size_t bytes = smoke ? loader.size() : main.size() + loader.size() + fpga.size() + spirom.size();
        return static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
};

struct RunShape {
    bool smoke;
    double pausesSeconds;
    PassOutcome expected;
};

class QuietObserver final : public IUpdatePassObserver {};

// One box on the bus, its device and the pass's result.
struct Station {
    sim::SimBox* box = nullptr;
    std::unique_ptr<CDevice> device;
    PassOutcome outcome;
    double threadCpuSeconds = 0;
    size_t outputReports = 0;  // that the box took
};

std::wstring SerialOf(size_t index) {
    wchar_t serial[16];
    std::swprintf(serial, 16, L"SIM%04zu", index + 1);
    return serial;
}

// Whether the box holds what a pass of this shape sends; says what not.
bool BoxHolds(const Station& station, const Images& images, const RunShape& shape, std::string& why) {
    const sim::SimBox& box = *station.box;
    if (box.McuLoader() != images.loader) why = "the loader";
    if (!shape.smoke) {
        if (box.McuMainProgram() != images.main) why = "the main program";
        if (box.Flash(0, static_cast<uint32_t>(images.fpga.size())) != images.fpga) why = "the FPGA image";
        if (box.Flash(kSpiRomAddress, static_cast<uint32_t>(images.spirom.size())) != images.spirom)
            why = "the SPIROM image";
    }
    return why.empty();
}

void ManyBoxes(benchmark::State& state, const RunShape* shape) {
    const size_t count = static_cast<size_t>(state.range(0));
    const Images images;
    double wall = 0;
    double processCpu = 0;
    double threadCpu = 0;
    size_t mostReports = 0;  // of one box, over the iterations
    for (auto _ : state) {
        sim::ScopedSimBus bus;  // the real clock
        std::vector<Station> stations(count);
        for (size_t i = 0; i < count; ++i) {
            sim::BoxConfig config;
            config.serialNumber = SerialOf(i);
            config.path = L"sim:1209:0001:" + config.serialNumber;
            config.mainVersion = 5009;
            config.departureMs = pass_bench::kDepartureMs;
            stations[i].box = &bus->AddBox(config);
            pass_bench::PaceBox(*bus, *stations[i].box, shape->smoke);
            const sim::BoxConfig& made = stations[i].box->Config();
            stations[i].device = std::make_unique<CDevice>(
                L"ZEMKRUpdate", HidInterfaceDetail{made.path}, HidAttributes{kMakerVendorId, kTargetProductId},
                HidCapabilities{made.inputReportLength, made.outputReportLength}, made.serialNumber);
        }

        // Every thread is ready before the clock starts: only the passes are timed.
        std::mutex gate;
        std::condition_variable opened;
        size_t ready = 0;
        bool go = false;
        std::vector<std::thread> threads;
        for (Station& station : stations) {
            threads.emplace_back([&] {
                {
                    std::unique_lock<std::mutex> lock(gate);
                    ++ready;
                    opened.notify_all();
                    opened.wait(lock, [&] { return go; });
                }
                const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                QuietObserver observer;
                station.outcome = UpdatePass(*station.device, observer).Run();
                station.threadCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            });
        }
        {
            std::unique_lock<std::mutex> lock(gate);
            opened.wait(lock, [&] { return ready == count; });
        }
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(gate);
            go = true;
        }
        opened.notify_all();
        for (std::thread& thread : threads) thread.join();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        processCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        state.SetIterationTime(elapsed.count());
        wall += elapsed.count();

        for (size_t i = 0; i < count; ++i) {
            std::string why;
            if (stations[i].outcome != shape->expected || !BoxHolds(stations[i], images, *shape, why)) {
                std::fprintf(stderr, "many_boxes_bench: box %zu of %zu: %s\n", i + 1, count,
                             why.empty() ? "the pass did not end as expected" : ("it does not hold " + why).c_str());
                g_failed = true;
            }
            threadCpu += stations[i].threadCpuSeconds;
            mostReports = std::max(mostReports, stations[i].box->ReceivedReports().size());
        }
        stations.clear();  // the devices go before the bus
        if (g_failed) {
            state.SkipWithError("a pass did not end as expected");
            break;
        }
    }
    if (g_failed) return;

    const double iterations = static_cast<double>(state.iterations());
    const double meanWall = wall / iterations;
    const double boxMiB = images.MiB(shape->smoke) * static_cast<double>(count) * iterations;
    state.counters["boxes"] = static_cast<double>(count);
    state.counters["process_cpu_ms_per_box_MiB"] = processCpu * 1000.0 / boxMiB;
    state.counters["pass_thread_cpu_ms_per_box_MiB"] = threadCpu * 1000.0 / boxMiB;
    const double linkSeconds =
        static_cast<double>(mostReports) * std::chrono::duration<double>(pass_bench::kLinkInterval).count();
    state.counters["active_over_link"] = (meanWall - shape->pausesSeconds) / linkSeconds;
    if (count == 1) g_oneBoxWallSeconds = meanWall;
    if (g_oneBoxWallSeconds > 0) {
        const double active = (meanWall - shape->pausesSeconds) / (g_oneBoxWallSeconds - shape->pausesSeconds);
        state.counters["wall_over_one"] = meanWall / g_oneBoxWallSeconds;
        state.counters["active_over_one"] = active;
        std::printf(
            "%zu box(es)%s: wall %.3f s, beyond the pauses %.3f s; against one box: wall x %.4f, "
            "beyond the pauses x %.4f (goal for 8: <= 1.05)\n",
            count, shape->smoke ? " (smoke)" : "", meanWall, meanWall - shape->pausesSeconds,
            meanWall / g_oneBoxWallSeconds, active);
    }
}

class GrantingSleepGuard final : public IPassSleepGuard {
public:
    bool Acquire(std::wstring*) override { return true; }
    void Release() override {}
};

std::string HandlesText(const platform::ProcessFigures& figures) {
    return figures.openHandles ? std::to_string(*figures.openHandles) : std::string("-");
}

void StationPasses(benchmark::State& state) {
    StationSoakPlan plan;
    plan.passes = static_cast<size_t>(state.range(0));
    plan.wholePasses = plan.passes >= 1000 ? 3 : 1;
    for (auto _ : state) {
        testing_support::TemporaryFolder folder("many-boxes-station");
        folder.Enter();
        platform::ScopedVirtualClock clock;
        GrantingSleepGuard guard;
        const auto start = std::chrono::steady_clock::now();
        const StationSoakResult result = RunStationSoak(plan, guard);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (!result.first || !result.last) {
            std::fprintf(stderr, "many_boxes_bench: the station did not get through %zu passes\n%s", plan.passes,
                         result.err.c_str());
            g_failed = true;
            state.SkipWithError("the station did not get through its passes");
            return;
        }
        const StationSoakFigures& first = *result.first;
        const StationSoakFigures& last = *result.last;
        for (const StationSoakFigures* figures : {&first, &last}) {
            std::printf(
                "station after %zu passes: descriptors %s, pass threads held %zu, VmSize %llu kB, VmRSS %llu kB\n",
                figures->passes, HandlesText(figures->process).c_str(), figures->passThreadsHeld,
                static_cast<unsigned long long>(figures->process.virtualBytes / 1024),
                static_cast<unsigned long long>(figures->process.residentBytes / 1024));
        }
        const double per1000 = 1000.0 / static_cast<double>(last.passes - first.passes);
        const auto growth = [per1000](double before, double after) { return (after - before) * per1000; };
        const double descriptors = first.process.openHandles && last.process.openHandles
                                       ? growth(static_cast<double>(*first.process.openHandles),
                                                static_cast<double>(*last.process.openHandles))
                                       : 0.0;
        const double threads =
            growth(static_cast<double>(first.passThreadsHeld), static_cast<double>(last.passThreadsHeld));
        const double virtualKiB =
            growth(static_cast<double>(first.process.virtualBytes), static_cast<double>(last.process.virtualBytes)) /
            1024.0;
        const double residentKiB =
            growth(static_cast<double>(first.process.residentBytes), static_cast<double>(last.process.residentBytes)) /
            1024.0;
        std::printf(
            "station growth per 1,000 passes: descriptors %+.1f, pass threads held %+.1f, VmSize %+.0f kB, "
            "VmRSS %+.0f kB\n",
            descriptors, threads, virtualKiB, residentKiB);
        const double rowBytes = static_cast<double>(sizeof(BoxPassRecord)) + result.rowStringBytes;
        std::printf(
            "bytes per summary row: %.0f (sizeof(BoxPassRecord) %zu + its strings on the heap %.1f, mean of "
            "%zu rows)\n",
            rowBytes, sizeof(BoxPassRecord), result.rowStringBytes, result.rows);
        state.counters["descriptors_per_1000"] = descriptors;
        state.counters["threads_held_per_1000"] = threads;
        state.counters["vmsize_kB_per_1000"] = virtualKiB;
        state.counters["vmrss_kB_per_1000"] = residentKiB;
        state.counters["bytes_per_row"] = rowBytes;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = pass_bench::TakeSmoke(argc, argv);
    const RunShape shape{smoke, smoke ? kSmokePausesSeconds : kFullPassPausesSeconds,
                         smoke ? PassOutcome::StageFailed(PassStage::Mcu) : PassOutcome::Succeeded()};
    benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(
        smoke ? "ManyBoxes/smoke_paced_125us" : "ManyBoxes/paced_125us", ManyBoxes, &shape);
    if (smoke) {
        bench->Arg(1)->Arg(4);
    } else {
        bench->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16);
    }
    bench->ArgName("boxes")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("ManyBoxes/station", StationPasses)
        ->Arg(smoke ? 150 : 1000)
        ->ArgName("passes")
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return pass_bench::RunBenchmarks(argc, argv, g_failed);
}
