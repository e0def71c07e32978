// Seeded randomized update passes: each shard runs its range of seeds, one
// whole pass per seed under the schedule that seed draws, and fails with the
// seed, the schedule in words and the violations of every pass that broke an
// invariant. zemk_random_passes --seed N reruns one seed alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialog/tests/random/PassRun.h"
#include "sim/FaultText.h"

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

// A schedule written by hand: small images, the box on the bus, these faults.
Schedule Written(std::vector<std::string> faultTexts) {
    Schedule s;
    s.seed = 7;
    s.mainSize = 400;
    s.loaderSize = 320;
    s.fpgaSize = 65536 + 100;  // two blocks
    s.spiromSize = 200;
    s.faultTexts = std::move(faultTexts);
    for (const std::string& text : s.faultTexts) {
        sim::Fault fault;
        std::string error;
        EXPECT_TRUE(sim::ParseFaultText(text, fault, error)) << text << ": " << error;
        s.faults.push_back(fault);
    }
    return s;
}

TEST(RandomPass, WithoutFaultsSucceeds) {
    const PassResult result = RunPass(Written({}));
    EXPECT_TRUE(result.violations.empty()) << Report(Written({}), result);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.outcome, "Update succeeded.");
}

TEST(RandomPass, ABlockRetriedTwiceStillSucceeds) {
    const Schedule s = Written({"FLW2.blockend@1#1=crc", "FLW2.blockend@1#2=crc"});
    const PassResult result = RunPass(s);
    EXPECT_TRUE(result.violations.empty()) << Report(s, result);
    EXPECT_TRUE(result.succeeded);
}

TEST(RandomPass, APacketNotWrittenButCountedIsABlindSpot) {
    const Schedule s = Written({"FLW2.packet@0#3=ignore"});
    const PassResult result = RunPass(s);
    EXPECT_TRUE(result.violations.empty()) << Report(s, result);
    EXPECT_TRUE(result.succeeded) << "the block's CRC matches what was sent";
    EXPECT_TRUE(result.blindSpotShown);
}

TEST(RandomPass, AReadBackThatDiffersFailsTheReleaseStage) {
    const Schedule s = Written({"IICR#1=payload:12:2"});
    const PassResult result = RunPass(s);
    EXPECT_TRUE(result.violations.empty()) << Report(s, result);
    EXPECT_EQ(result.outcome, "Error: Writing Release No.");
}

TEST(RandomPass, AnAbsentBoxIsNotDetected) {
    Schedule s = Written({});
    s.presence = sim::Presence::Absent;
    const PassResult result = RunPass(s);
    EXPECT_TRUE(result.violations.empty()) << Report(s, result);
    EXPECT_EQ(result.outcome, "Device not detected.");
}

TEST(RandomPass, CloseDuringThePassLetsItEndAndThenTheDialog) {
    Schedule s = Written({});
    s.action = UserAction::CloseButton;
    s.actionAtMs = 5000;
    const PassResult result = RunPass(s);
    EXPECT_TRUE(result.violations.empty()) << Report(s, result);
    EXPECT_TRUE(result.passRan);
    EXPECT_TRUE(result.succeeded);
}

// The checks can fail: a schedule that claims to be retried past but holds a
// fault that ends the pass is reported.
TEST(RandomPass, AFailedPassThatMustSucceedIsAViolation) {
    Schedule s = Written({"FLW2.blockend@0#every=crc"});
    s.mustSucceed = true;
    const PassResult result = RunPass(s);
    EXPECT_EQ(result.outcome, "Error: Updating FPGA.");
    ASSERT_EQ(result.violations.size(), 1u) << Report(s, result);
    EXPECT_EQ(result.violations[0], "faults the update retries past made the pass fail");
    EXPECT_NE(Report(s, result).find("--sim-fault FLW2.blockend@0#every=crc"), std::string::npos);
    EXPECT_NE(Report(s, result).find("rerun alone: zemk_random_passes --seed 7"), std::string::npos);
}

}  // namespace
}  // namespace random_pass
