// The power request on Windows. Whether the system grants it depends on the
// machine (wine has none); either way the answer is clean and nothing is left
// held that the caller did not get.
#include "platform/SleepInhibitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using ::testing::StartsWith;

TEST(WindowsSleepInhibitor, IsHeldExactlyWhenGrantedAndSaysWhyNot) {
    SleepInhibitor inhibitor;
    std::wstring reason;
    const bool held = inhibitor.Acquire(SleepInhibitor::kDefaultWho, SleepInhibitor::kDefaultWhy, &reason);
    EXPECT_EQ(inhibitor.IsHeld(), held);
    if (held) {
        EXPECT_TRUE(reason.empty());
    } else {
        // Fixed words and the error number, never the system's message text.
        EXPECT_THAT(reason, StartsWith(L"the system "));
        EXPECT_NE(reason.find(L"(error "), std::wstring::npos);
    }
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
}

TEST(WindowsSleepInhibitor, AReasonIsOptional) {
    SleepInhibitor inhibitor;
    const bool held = inhibitor.Acquire(L"test", L"no reason wanted", nullptr);
    EXPECT_EQ(inhibitor.IsHeld(), held);
}

}  // namespace
}  // namespace platform
