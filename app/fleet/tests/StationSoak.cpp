#include "app/fleet/tests/StationSoak.h"

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/fleet/Station.h"
#include "app/terminal/BoxPassRecord.h"
#include "platform/Clock.h"
#include "sim/SimBus.h"

namespace {

// The station's lines, thrown away: a thousand passes' lines would grow the
// very memory the soak watches.
class Discard final : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// How a box of the soak ends its passes.
enum class Role {
    Loader,     // runs its loader: refused without --recover
    SilentVer,  // never answers VER
    PulledOut,  // pulled out in its first stage, before the loader is sent
    LoaderCrc,  // the loader's transfer ends with a CRC error
    Whole,      // one whole pass, then up to date at every return
};

constexpr uint32_t kArriveInRoundMs = 100;
constexpr uint32_t kStayMs = 4000;            // every early pass has ended by then
constexpr uint32_t kPulledOutAfterMs = 1700;  // the pause before the loader is sent
constexpr uint32_t kWholeStayRounds = 16;     // a whole pass with its restarts

sim::BoxConfig SoakBox(Role role, size_t index, size_t rounds, size_t wholeRound) {
    sim::BoxConfig config;
    config.serialNumber = (index + 1 < 10 ? L"SOAK0" : L"SOAK") + std::to_wstring(index + 1);
    config.path = L"sim:1209:0001:" + config.serialNumber;
    if (role == Role::Loader) config.mode = sim::Mode::Loader;
    const uint32_t stay = role == Role::PulledOut ? kPulledOutAfterMs : kStayMs;
    for (size_t round = role == Role::Whole ? wholeRound : 0; round < rounds; ++round) {
        const uint32_t start = static_cast<uint32_t>(round) * kSoakRoundMs + kArriveInRoundMs;
        const bool whole = role == Role::Whole && round == wholeRound;
        config.presenceChanges.push_back({start, true});
        config.presenceChanges.push_back(
            {whole ? start + kWholeStayRounds * kSoakRoundMs - kSoakRoundMs + kStayMs : start + stay, false});
        if (whole) round += kWholeStayRounds - 1;
    }
    return config;
}

}  // namespace

size_t StringHeapBytes(const BoxPassRecord& record) {
    const size_t inPlace = std::string().capacity();
    size_t bytes = 0;
    for (const std::string* text : {&record.serial, &record.port, &record.devicePath, &record.stage, &record.state,
                                    &record.failedStage, &record.logFile, &record.logProblem, &record.traceFile}) {
        if (text->capacity() > inPlace) bytes += text->capacity() + 1;
    }
    return bytes;
}

StationSoakResult RunStationSoak(const StationSoakPlan& plan, IPassSleepGuard& sleepGuard) {
    // Four early boxes a round, and the whole-pass boxes once they had theirs:
    // enough rounds for the passes, and some to spare.
    const size_t rounds = plan.passes / 4 + kWholeStayRounds * plan.wholePasses + 20;
    sim::ScopedSimBus bus;
    std::vector<sim::SimBox*> boxes;
    const Role early[] = {Role::Loader, Role::SilentVer, Role::PulledOut, Role::LoaderCrc};
    for (const Role role : early) boxes.push_back(&bus->AddBox(SoakBox(role, boxes.size(), rounds, 0)));
    for (size_t whole = 0; whole < plan.wholePasses; ++whole) {
        const size_t wholeRound = 15 + 60 * whole;
        boxes.push_back(&bus->AddBox(SoakBox(Role::Whole, boxes.size(), rounds, wholeRound)));
    }
    boxes[1]->AddFault(sim::Fault{.code = 16, .occurrence = 0, .kind = sim::FaultKind::NoAnswer});
    boxes[3]->AddFault(sim::Fault{.code = 14, .stat = 2, .occurrence = 0, .kind = sim::FaultKind::CrcError});

    FleetOptions options;
    options.trace = "wire.txt";
    options.report = "report.json";
    options.skipCurrent = true;  // a box back after its whole pass is up to date: a short pass
    FleetStop stop;
    Discard discard;
    std::ostream out(&discard);
    std::ostringstream err;
    StationSoakResult result;
    const uint32_t started = platform::GetTickCount();
    const uint64_t limitMs = static_cast<uint64_t>(rounds) * kSoakRoundMs;
    const auto afterLook = [&](const FleetRun& run) {
        // What the boxes took is the simulation's, not the station's.
        for (sim::SimBox* box : boxes) box->ClearReceivedReports();
        // Between two rounds: every box away, every pass ended well before.
        const bool away = std::none_of(boxes.begin(), boxes.end(), [](const sim::SimBox* box) { return box->OnBus(); });
        const bool quiet = away && run.PassesFinished() == run.PassesStarted();
        const auto figures = [&run] {
            return StationSoakFigures{run.PassesStarted(), run.PassThreadsHeld(), platform::CurrentProcessFigures()};
        };
        if (quiet && !result.first && run.PassesStarted() >= plan.firstPasses) result.first = figures();
        if (quiet && run.PassesStarted() >= plan.passes) {
            result.last = figures();
            const std::vector<BoxPassRecord> rows = run.Board().Records();
            size_t bytes = 0;
            for (const BoxPassRecord& row : rows) bytes += StringHeapBytes(row);
            result.rows = rows.size();
            result.rowStringBytes = rows.empty() ? 0.0 : static_cast<double>(bytes) / static_cast<double>(rows.size());
            stop.Request("Soaked");
        }
        if (static_cast<uint32_t>(platform::GetTickCount() - started) >= limitMs) stop.Request("Out of rounds");
    };
    result.status = RunStation(options, FleetOutput{out, err, false}, stop, sleepGuard, afterLook);
    result.err = err.str();
    std::ifstream report("report.json", std::ios::binary);
    result.report.assign(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
    return result;
}
