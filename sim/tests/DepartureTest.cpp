// Leaving the bus after RESET and coming back, on the virtual clock.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/tests/BoxFixture.h"

namespace sim::test {
namespace {

using Departure = BoxFixture;

// Code 15 is RESET: the box leaves the bus at once, its read loop ends and its handles go dead.
TEST_F(Departure, ResetLeavesTheBusAndReturnsAfterTheDepartureTime) {
    ASSERT_TRUE(Send(Request(15)));
    EXPECT_FALSE(m_box->OnBus());
    EXPECT_FALSE(Listed());
    EXPECT_TRUE(m_listener->Ended(1)) << "a read on the old handle must end at once";
    EXPECT_FALSE(Send(Request(16))) << "a write on the old handle must fail";
    Report buffer(kReportLength);
    EXPECT_FALSE(m_bus->Open(m_box->Config().path, platform::HidAccess::Write, nullptr));

    // The default departure here lasts 3000 ms: the box is still away at 2999 and listed again at
    // exactly 3000.
    platform::Sleep(2999);
    EXPECT_FALSE(Listed());
    platform::Sleep(1);
    EXPECT_TRUE(Listed());
    EXPECT_FALSE(Send(Request(16))) << "old handles stay dead after the return";

    // Only a fresh Connect after the return can talk to the box again.
    ASSERT_TRUE(Connect());
    const auto answer = Exchange(Request(16));
    ASSERT_TRUE(answer);
    // Version 5009 and MainProgram show that a normal return comes back running the main program.
    EXPECT_EQ(Get32(*answer, 3), 5009u);
    EXPECT_EQ(m_box->GetMode(), Mode::MainProgram);
}

TEST_F(Departure, ReportsWhileNoReadHandleIsOpenAreLost) {
    // Destroying the listener closes its handle and joins its thread, so no read handle is left
    // open.
    m_listener.reset();  // closes the only read handle
    ASSERT_TRUE(Send(Request(16)));
    m_listener = std::make_unique<BusListener>(m_box->Config().path, kReportLength);
    // The VER answer was produced while no one was reading and is not kept for a later handle.
    EXPECT_FALSE(Answer(1000));
    EXPECT_TRUE(Exchange(Request(16)));
}

TEST_F(Departure, NoReturnKeepsTheBoxAwayForGood) {
    m_box->AddFault(Fault{.code = 15, .kind = FaultKind::NoReturn});
    ASSERT_TRUE(Send(Request(15)));
    // Ten virtual minutes pass without the box coming back.
    platform::Sleep(600000);
    EXPECT_FALSE(Listed());
    EXPECT_FALSE(Connect());
}

TEST_F(Departure, ReturnAfterReplacesTheDepartureTime) {
    // The box comes back after 45000 ms instead of the default 3000, exactly at that tick.
    m_box->AddFault(Fault{.code = 15, .kind = FaultKind::ReturnAfter, .delayMs = 45000});
    ASSERT_TRUE(Send(Request(15)));
    platform::Sleep(44999);
    EXPECT_FALSE(Listed());
    platform::Sleep(1);
    EXPECT_TRUE(Listed());
}

TEST_F(Departure, ReturnWrongModeComesBackRunningTheLoader) {
    m_box->AddFault(Fault{.code = 15, .kind = FaultKind::ReturnWrongMode});
    ASSERT_TRUE(Send(Request(15)));
    platform::Sleep(3000);
    ASSERT_TRUE(Connect());
    const auto answer = Exchange(Request(16));
    ASSERT_TRUE(answer);
    // Version 1000 together with Mode::Loader shows that the box came back running its loader.
    EXPECT_EQ(Get32(*answer, 3), 1000u);
    EXPECT_EQ(m_box->GetMode(), Mode::Loader);
}

TEST_F(Departure, DepartureFaultsFireOnTheirOccurrenceOnly) {
    // Occurrence 2 counts RESETs only, so the first RESET returns as usual.
    m_box->AddFault(Fault{.code = 15, .occurrence = 2, .kind = FaultKind::NoReturn});
    ASSERT_TRUE(Send(Request(15)));
    platform::Sleep(3000);
    ASSERT_TRUE(Connect()) << "first RESET: normal return";
    ASSERT_TRUE(Send(Request(15)));
    platform::Sleep(60000);
    EXPECT_FALSE(Listed()) << "second RESET: no return";
}

TEST_F(Departure, AnAnswerDueBeforeTheDepartureIsDropped) {
    // The VER answer is due 5000 ms after the request, but the RESET sent right after it takes the
    // box off the bus first.
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::LateAnswer, .delayMs = 5000});
    ASSERT_TRUE(Send(Request(16)));
    ASSERT_TRUE(Send(Request(15)));
    platform::Sleep(3000);
    ASSERT_TRUE(Connect());
    // Even after the box is reconnected, the delayed answer never comes; the box's protocol log
    // notes that it was dropped.
    EXPECT_FALSE(Answer(10000));
    EXPECT_TRUE(ProtocolMentions("late answer dropped"));
}

TEST_F(Departure, UnplugEndsReadsAndTheBoxNeverReturns) {
    m_box->Unplug();
    EXPECT_TRUE(m_listener->Ended(1));
    EXPECT_FALSE(Send(Request(16)));
    platform::Sleep(600000);
    EXPECT_FALSE(Listed());
}

TEST_F(Departure, ABusWithPendingEventsIsDestroyedCleanly) {
    // The late answer is due after 100000 ms and the box's return after the RESET; both are still
    // pending when the test ends.
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::LateAnswer, .delayMs = 100000});
    ASSERT_TRUE(Send(Request(16)));
    ASSERT_TRUE(Send(Request(15)));
    // TearDown and the fixture's destruction stop the timeline with both still due.
}

// A box scripted to arrive later and leave again, as a person plugs it in
// and pulls it out.
class ScriptedPresence : public BoxFixture {
protected:
    BoxConfig Config() const override {
        BoxConfig config;
        // Each pair is (time in ms, on the bus): the box arrives at 2000 and leaves at 5000;
        // before its first arrival it is off the bus.
        config.presenceChanges = {{2000, true}, {5000, false}};
        return config;
    }
};

TEST_F(ScriptedPresence, ArrivesAtItsTimeAndLeavesForGoodAtItsOther) {
    EXPECT_FALSE(Listed());
    EXPECT_FALSE(m_box->OnBus());
    platform::Sleep(1999);
    EXPECT_FALSE(Listed());
    platform::Sleep(1);
    EXPECT_TRUE(Listed());
    platform::Sleep(500);
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Exchange(Request(16)));
    ASSERT_TRUE(Send(Request(15)));  // a restart: back at 5500, but pulled out at 5000
    platform::Sleep(3000);
    EXPECT_FALSE(Listed());
    // By 15500 ms, far past both the return time and the 5000 ms removal, the box is still
    // missing.
    platform::Sleep(10000);
    EXPECT_FALSE(Listed()) << "pulled out while restarting: it does not come back";
}

class PulledOutMidExchange : public BoxFixture {
protected:
    BoxConfig Config() const override {
        BoxConfig config;
        // The box starts on the bus, is pulled out at 1000 ms and plugged back in at 4000 ms.
        config.presenceChanges = {{1000, false}, {4000, true}};
        return config;
    }
};

TEST_F(PulledOutMidExchange, OldHandlesStayDeadAndItComesBackWhenPluggedIn) {
    EXPECT_TRUE(Listed());
    platform::Sleep(1000);
    EXPECT_FALSE(Listed());
    // The fixture's handles died with the removal, so this write fails.
    EXPECT_FALSE(Send(Request(16)));
    platform::Sleep(3000);
    EXPECT_TRUE(Listed());
    EXPECT_FALSE(Send(Request(16))) << "a handle from before the departure";
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Exchange(Request(16)));
}

}  // namespace
}  // namespace sim::test
