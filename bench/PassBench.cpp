/*
 * Sets up the simulated box for the pass benchmarks in two ways: as tool options, or directly on
 * an existing bus. With smoke, both ways add the same fault text. TakeSmoke must run before
 * RunBenchmarks so the library never sees --smoke.
 */
#include "bench/PassBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/FaultText.h"

namespace pass_bench {

namespace {

constexpr char kSmokeFault[] = "LOAD.start#2=writefail";

}  // namespace

std::vector<std::string> SimulatedBoxOptions(bool smoke) {
    std::vector<std::string> options{"--sim-box", "departure=" + std::to_string(kDepartureMs), "--sim-box",
                                     "pacing=" + std::to_string(kLinkInterval.count())};
    if (smoke) {
        options.push_back("--sim-fault");
        options.push_back(kSmokeFault);
    }
    return options;
}

void PaceBox(sim::SimBus& bus, sim::SimBox& box, bool smoke) {
    bus.SetBoxOutputPacing(box, kLinkInterval);
    if (!smoke) return;
    sim::Fault refuseMain;
    std::string error;
    // A fault text that does not parse ends the process with status 1 instead of measuring a run
    // without the fault.
    if (!sim::ParseFaultText(kSmokeFault, refuseMain, error)) {
        std::fprintf(stderr, "pass bench: the smoke run's fault %s: %s\n", kSmokeFault, error.c_str());
        std::exit(1);
    }
    box.AddFault(refuseMain);
}

bool TakeSmoke(int& argc, char** argv) {
    bool smoke = false;
    // argv[0] stays, and the other arguments keep their order: {prog, --smoke, --x} becomes {prog,
    // --x} with argc 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return smoke;
}

int RunBenchmarks(int& argc, char** argv, const std::atomic<bool>& failed) {
    benchmark::Initialize(&argc, argv);
    // Returns before running or shutting down.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Read only after every benchmark has finished.
    return failed ? 1 : 0;
}

}  // namespace pass_bench
