// A station through a thousand arrivals and departures (StationSoak.h): what
// it holds of the system - descriptors, pass threads, address space, resident
// memory - after the last pass is what it held after the first fifty, give or
// take a small fixed margin; only the summary rows grow. Under the sanitizers
// a short run (ZEMK_SOAK_PASSES).
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <regex>
#include <set>
#include <string>

#include "app/cli/tests/TextChecks.h"
#include "app/fleet/tests/StationSoak.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// What may come beside the rows between the two figures: a descriptor or two
// of the libraries' own, an allocator arena for a pass thread (its address
// space, not its memory), the rows themselves (well below 1 KiB each) and,
// Both figures are taken between two rounds, when no pass runs: then the run
// holds no pass thread at all. Under the sanitizers the memory figures say
// nothing of ours (the address sanitizer keeps freed memory in quarantine, up
// to 256 MiB, and the report written again at each pass frees plenty): there
// the descriptors and threads are checked, and the memory only shown.
constexpr uint64_t kHandleMargin = 4;
constexpr size_t kThreadMargin = 0;
constexpr uint64_t kVirtualMargin = 64 * kMiB;
constexpr uint64_t kResidentMargin = 24 * kMiB;

TEST(StationSoakTest, AThousandArrivalsLeaveNoThreadDescriptorOrMemoryBehindButTheirRows) {
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    GrantingSleepGuard guard;
    StationSoakPlan plan;
    plan.passes = ZEMK_SOAK_PASSES;
    plan.wholePasses = plan.passes >= 1000 ? 3 : 1;

    const StationSoakResult result = RunStationSoak(plan, guard);

    ASSERT_TRUE(result.first.has_value()) << result.err;
    ASSERT_TRUE(result.last.has_value()) << result.err;
    const StationSoakFigures& first = *result.first;
    const StationSoakFigures& last = *result.last;
    EXPECT_GE(last.passes, plan.passes);
    for (const StationSoakFigures* figures : {&first, &last}) {
        std::cout << "after " << figures->passes << " passes: descriptors "
                  << (figures->process.openHandles ? std::to_string(*figures->process.openHandles) : "-")
                  << ", pass threads held " << figures->passThreadsHeld << ", VmSize "
                  << figures->process.virtualBytes / 1024 << " kB, VmRSS " << figures->process.residentBytes / 1024
                  << " kB\n";
    }
    if (first.process.openHandles && last.process.openHandles) {
        EXPECT_LE(*last.process.openHandles, *first.process.openHandles + kHandleMargin)
            << "descriptors after " << first.passes << " passes and after " << last.passes;
    }
    EXPECT_LE(last.passThreadsHeld, first.passThreadsHeld + kThreadMargin);
    // The mix the soak is for: early ends, failures, whole passes, returns.
    const std::string& report = result.report;
    EXPECT_GE(Count(report, "\"serial\": "), plan.passes);
    EXPECT_EQ(Count(report, "\"result\": \"succeeded\""), plan.wholePasses);
    EXPECT_GT(Count(report, "\"result\": \"up to date\""), plan.wholePasses);
    EXPECT_GT(Count(report, "\"result\": \"failed\", \"failedStage\": \"uCOM\""), plan.passes / 2);
    // Each pass its own trace file.
    std::set<std::string> traces;
    const std::regex trace("\"traceFile\": \"([^\"]+)\"");
    for (auto at = std::sregex_iterator(report.begin(), report.end(), trace); at != std::sregex_iterator(); ++at)
        traces.insert((*at)[1]);
    EXPECT_EQ(traces.size(), Count(report, "\"serial\": "));
    for (const std::string& name : traces) EXPECT_TRUE(directory.Exists(name)) << name;

    if (!ZEMK_SOAK_CHECKS_MEMORY) return;
    EXPECT_LE(last.process.virtualBytes, first.process.virtualBytes + kVirtualMargin)
        << "address space after " << first.passes << " passes: " << first.process.virtualBytes / kMiB << " MiB, after "
        << last.passes << ": " << last.process.virtualBytes / kMiB << " MiB";
    EXPECT_LE(last.process.residentBytes, first.process.residentBytes + kResidentMargin)
        << "resident after " << first.passes << " passes: " << first.process.residentBytes / kMiB << " MiB, after "
        << last.passes << ": " << last.process.residentBytes / kMiB << " MiB";
}

}  // namespace
