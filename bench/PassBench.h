// What the pass benchmarks share (full_pass_bench runs the tool's own pass
// through ToolMain, many_boxes_bench runs UpdatePass on several boxes): the
// simulated box they measure and how their programs start and end.
//
// The box sits behind an emulated high-speed link that takes one output
// report per 125 us (input reports are not paced) and is back from each
// restart after 900 ms, before the pass's first re-open attempt. In a smoke
// run the box refuses the main program's transfer (the write of the second
// LOAD start fails), so a pass runs its start, the loader's transfer over the
// paced link and the box's first restart, then ends with "Error: Updating
// uCOM.".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimBus.h"

namespace pass_bench {

constexpr auto kLinkInterval = std::chrono::microseconds(125);
constexpr uint32_t kDepartureMs = 900;

// The tool's options that put that box on the simulated bus (after
// --simulate), with the smoke run's fault when `smoke`.
std::vector<std::string> SimulatedBoxOptions(bool smoke);

// The same for a box already on `bus`: its link's pace and, when `smoke`,
// the fault. Its departure time is the config's (kDepartureMs).
void PaceBox(sim::SimBus& bus, sim::SimBox& box, bool smoke);

// Takes --smoke out of the arguments; the rest go to the library.
bool TakeSmoke(int& argc, char** argv);

// Hands the remaining arguments to the library and runs every registered
// benchmark. The exit status: 2 for an argument the library does not know,
// 1 when `failed` was set, else 0.
int RunBenchmarks(int& argc, char** argv, const std::atomic<bool>& failed);

}  // namespace pass_bench
