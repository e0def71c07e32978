// Escape processing asked of the console for the run and its mode given
// back, on a stand-in console.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/windows/ConsoleEscapes.h"
#include "platform/windows/WindowsApi.h"

namespace {

// A console's output mode as a test sets it up.
struct FakeConsole {
    // false makes the read callback fail, as happens for a pipe or a file.
    bool present = true;
    bool refuses = false;  // SetConsoleMode fails (a console before escape processing)
    bool forgets = false;  // SetConsoleMode succeeds but the flag does not stay
    uint32_t mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    // Records every mode passed to the set callback, including ones it then refuses.
    std::vector<uint32_t> sets;

    // Both lambdas capture `this`, so the console must outlive the ConsoleEscapes built from them.
    platform::ConsoleModeAccess Access() {
        return {[this](uint32_t& out) {
                    if (!present) return false;
                    out = mode;
                    return true;
                },
                [this](uint32_t wanted) {
                    sets.push_back(wanted);
                    if (refuses) return false;
                    // For example, wanted kPlain | kVt is stored as kPlain, so a later read finds
                    // the flag gone.
                    mode = forgets ? (wanted & ~uint32_t{ENABLE_VIRTUAL_TERMINAL_PROCESSING}) : wanted;
                    return true;
                }};
    }
};

constexpr uint32_t kVt = ENABLE_VIRTUAL_TERMINAL_PROCESSING;
constexpr uint32_t kPlain = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

}  // namespace

// Construction writes kPlain | kVt and the end of the block writes kPlain back, which gives the
// two recorded sets.
TEST(ConsoleEscapesTest, TurnsProcessingOnForTheRunAndGivesTheOldModeBack) {
    FakeConsole console;
    {
        const platform::ConsoleEscapes escapes(console.Access());
        EXPECT_TRUE(escapes.Processed());
        EXPECT_EQ(console.mode, kPlain | kVt);
    }
    EXPECT_EQ(console.mode, kPlain);
    EXPECT_EQ(console.sets, (std::vector<uint32_t>{kPlain | kVt, kPlain}));
}

TEST(ConsoleEscapesTest, WithoutEscapesTheOutputIsNoTerminal) {
    struct Case {
        const char* what;
        bool present;
        bool refuses;
        bool forgets;
        uint32_t mode;
        bool processed;
        std::vector<uint32_t> sets;  // every SetConsoleMode, the restore included
        uint32_t modeAfter;
    };
    // The expected sets trace each path: a missing console or one that already processes escapes
    // gets no set at all; a refusing console gets only the attempt, with no restore; a console
    // that drops the flag still gets kPlain written back.
    const std::vector<Case> cases{
        {"no console (a pipe or a file)", false, false, false, kPlain, false, {}, kPlain},
        {"a console that refuses the mode", true, true, false, kPlain, false, {kPlain | kVt}, kPlain},
        {"a console that drops the flag", true, false, true, kPlain, false, {kPlain | kVt, kPlain}, kPlain},
        {"a console that processes them already", true, false, false, kPlain | kVt, true, {}, kPlain | kVt},
    };
    for (const Case& c : cases) {
        // A fresh console for each case keeps `sets` from carrying over between cases.
        FakeConsole console;
        console.present = c.present;
        console.refuses = c.refuses;
        console.forgets = c.forgets;
        console.mode = c.mode;
        {
            const platform::ConsoleEscapes escapes(console.Access());
            EXPECT_EQ(escapes.Processed(), c.processed) << c.what;
        }
        EXPECT_EQ(console.sets, c.sets) << c.what;
        EXPECT_EQ(console.mode, c.modeAfter) << c.what;
    }
}
