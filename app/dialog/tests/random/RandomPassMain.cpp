// zemk_random_passes: randomized update passes by hand.
//
//   zemk_random_passes --seed N             one seed alone, its schedule and outcome
//   zemk_random_passes --from N --count M   M seeds from N (a soak: --count 1000000)
//
// Prints every pass that broke an invariant with its seed and schedule, and
// at the end the passes, their outcomes, the passes per second and the
// blind spots shown (and every 10,000 passes a progress line on stderr).
// Exit status 0 only when every invariant held.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "app/dialog/tests/random/PassRun.h"

namespace {

constexpr uint64_t kProgressEvery = 10000;  // a line on stderr, for a soak

int Usage() {
    std::cerr << "usage: zemk_random_passes --seed N | --from N --count M\n";
    return 2;
}

bool Number(const char* text, uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t from = 0;
    uint64_t count = 1000;
    bool single = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage();
        uint64_t value = 0;
        if (!Number(argv[++i], value)) return Usage();
        if (option == "--seed") {
            from = value;
            count = 1;
            single = true;
        } else if (option == "--from") {
            from = value;
        } else if (option == "--count") {
            count = value;
        } else {
            return Usage();
        }
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    uint64_t violating = 0;
    uint64_t blindSpots = 0;
    std::map<std::string, uint64_t> outcomes;
    for (uint64_t seed = from; seed < from + count; ++seed) {
        const random_pass::Schedule schedule = random_pass::DrawSchedule(seed);
        const random_pass::PassResult result = random_pass::RunPass(schedule);
        ++outcomes[result.passRan ? result.outcome : "(closed before the pass)"];
        if (result.blindSpotShown) ++blindSpots;
        if (single || !result.violations.empty()) std::cout << random_pass::Report(schedule, result) << std::flush;
        if (!result.violations.empty()) ++violating;
        const uint64_t done = seed - from + 1;
        if (done % kProgressEvery == 0) {
            const double sofar = std::chrono::duration<double>(Clock::now() - start).count();
            std::cerr << done << " passes, " << violating << " broke an invariant, "
                      << static_cast<double>(done) / sofar << " passes/s\n";
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << count << " passes (seeds " << from << " to " << from + count - 1 << ") in " << seconds << " s, "
              << (seconds > 0 ? static_cast<double>(count) / seconds : 0.0) << " passes/s\n";
    for (const auto& [text, n] : outcomes) std::cout << "  " << n << " \"" << text << "\"\n";
    std::cout << "  " << blindSpots << " succeeded with a box that does not hold the update (blind spots)\n";
    std::cout << "  " << violating << " broke an invariant\n";
    return violating == 0 ? 0 : 1;
}
