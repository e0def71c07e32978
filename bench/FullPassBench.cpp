// One whole update pass of the tool, `zemk-r4b-update --cli --simulate`, run
// in-process through ToolMain on the real clock, against the built-in
// simulated box behind the paced link of PassBench.h (one output report per
// 125 us, input not paced; back from each restart after 900 ms).
//
// Ideal time: the pass's fixed pauses (500 before the pass, 2 x 500 after
// "Device detected.", 500 before the loader, 1000 before looking for it, 15000
// before looking for the new main program, 15000 after the FPGA's reset, 500
// before "Update succeeded." = 33.5 s) plus the output reports sent x 125 us.
// Counter achieved_over_ideal = measured wall time / ideal (target: <= 1.01);
// whatever the tool spends beyond the link's pace and its own pauses raises it.
//
// Usage: full_pass_bench [--smoke] [benchmark flags]
// --smoke: a short run for CI, ended by the box after the loader and its
// first restart (PassBench.h): about 4 s, fixed pauses 3.5 s.
// Exit status 1 when the pass does not end as expected.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/ToolMain.h"
#include "bench/PassBench.h"
#include "platform/Hid.h"

namespace {

constexpr double kLinkIntervalSeconds = std::chrono::duration<double>(pass_bench::kLinkInterval).count();
constexpr double kFullPassPausesSeconds = 33.5;
constexpr double kSmokePausesSeconds = 3.5;  // 500 + 1000 + 500 + 1000, and 500 after the error text

std::atomic<bool> g_failed{false};

// Counts the output reports of the pass, below every filter of the tool.
class OutputCounter final : public platform::HidTraceSink {
public:
    void OnReport(bool output, const uint8_t*, size_t) override {
        if (output) m_outputs.fetch_add(1, std::memory_order_relaxed);
    }
    size_t Take() { return m_outputs.exchange(0); }

private:
    std::atomic<size_t> m_outputs{0};
};

struct PassShape {
    bool smoke;
    std::vector<std::string> arguments;
    double pausesSeconds;
    int expectedStatus;
    const char* expectedLastText;
};

PassShape ShapeOf(bool smoke) {
    PassShape shape{smoke,
                    {"zemk-r4b-update", "--cli", "--simulate"},
                    smoke ? kSmokePausesSeconds : kFullPassPausesSeconds,
                    smoke ? 1 : 0,
                    smoke ? "Error: Updating uCOM.\n" : "Update succeeded.\n"};
    for (std::string& option : pass_bench::SimulatedBoxOptions(smoke)) shape.arguments.push_back(std::move(option));
    return shape;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void FullPass(benchmark::State& state, const PassShape* shape) {
    OutputCounter counter;
    platform::SetHidTraceSink(&counter);
    double achieved = 0;
    double ideal = 0;
    size_t outputs = 0;
    for (auto _ : state) {
        std::vector<std::string> arguments = shape->arguments;
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::ostringstream out, err;
        counter.Take();
        const auto start = std::chrono::steady_clock::now();
        const int status =
            ToolMain(static_cast<int>(arguments.size()), argv.data(), ToolStreams{out, err, false, -1}, {});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        const size_t sent = counter.Take();
        if (status != shape->expectedStatus || !EndsWith(out.str(), shape->expectedLastText)) {
            std::fprintf(stderr, "full_pass_bench: the pass ended with status %d:\n%s%s", status, out.str().c_str(),
                         err.str().c_str());
            state.SkipWithError("the pass did not end as expected");
            g_failed = true;
            break;
        }
        outputs += sent;
        achieved += elapsed.count();
        ideal += shape->pausesSeconds + static_cast<double>(sent) * kLinkIntervalSeconds;
    }
    platform::SetHidTraceSink(nullptr);
    if (ideal > 0) {
        state.counters["ideal_s"] = ideal / static_cast<double>(state.iterations());
        state.counters["achieved_over_ideal"] = achieved / ideal;
        std::printf(
            "full pass%s: achieved %.3f s, ideal %.3f s (%zu output reports), achieved / ideal = %.4f "
            "(target <= 1.01)\n",
            shape->smoke ? " (smoke)" : "", achieved, ideal, outputs, achieved / ideal);
    }
    state.counters["output_reports"] = static_cast<double>(outputs) / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    const PassShape shape = ShapeOf(pass_bench::TakeSmoke(argc, argv));
    benchmark::RegisterBenchmark(shape.smoke ? "FullPass/smoke_paced_125us" : "FullPass/paced_125us", FullPass, &shape)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return pass_bench::RunBenchmarks(argc, argv, g_failed);
}
