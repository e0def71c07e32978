// Seeded randomized update passes: each shard runs its range of seeds, one
// whole pass per seed under the schedule that seed draws, and fails with the
// seed, the schedule in words and the violations of every pass that broke an
// invariant. zemk_random_passes --seed N reruns one seed alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/tests/random/PassRun.h"

namespace random_pass {
namespace {

// Passes per shard and shards, from the build: the plain build runs ten
// thousand passes, a sanitizer build five hundred.
constexpr uint64_t kShards = ZEMK_RANDOM_PASS_SHARDS;
constexpr uint64_t kPassesPerShard = ZEMK_RANDOM_PASSES / ZEMK_RANDOM_PASS_SHARDS;

// ZEMK_RANDOM_PASS_FIRST moves every shard to other seeds (a CI run may
// try new ones; the default keeps the same seeds run after run).
uint64_t FirstSeed() {
    const char* first = std::getenv("ZEMK_RANDOM_PASS_FIRST");
    return first != nullptr ? std::strtoull(first, nullptr, 10) : 0;
}

class RandomPassShard : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RandomPassShard, EveryPassKeepsEveryInvariant) {
    const uint64_t begin = FirstSeed() + GetParam() * kPassesPerShard;
    uint64_t failures = 0;
    for (uint64_t seed = begin; seed < begin + kPassesPerShard; ++seed) {
        const Schedule schedule = DrawSchedule(seed);
        const PassResult result = RunPass(schedule);
        if (!result.violations.empty()) {
            ++failures;
            ADD_FAILURE() << Report(schedule, result);
        }
    }
    EXPECT_EQ(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPassShard, ::testing::Range<uint64_t>(0, kShards),
                         [](const ::testing::TestParamInfo<uint64_t>& row) {
                             const uint64_t first = row.param * kPassesPerShard;
                             return "seeds_" + std::to_string(first) + "_to_" +
                                    std::to_string(first + kPassesPerShard - 1);
                         });

}  // namespace
}  // namespace random_pass
