// The world of a safe-pass test: the virtual clock, a private working
// directory, the images and one simulated box; and a sleep guard that records
// when it was held. `First` is built before everything else (before any
// thread starts): on Linux the stop signals' blocking.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

// A sleep guard that records when it was held.
class RecordingSleepGuard final : public IPassSleepGuard {
public:
    explicit RecordingSleepGuard(const sim::SimBox* box = nullptr, bool grant = true) : m_box(box), m_grant(grant) {}
    bool Acquire(std::wstring* reason) override {
        ++acquired;
        if (!m_grant && reason != nullptr) *reason = L"no system bus";
        return m_grant;
    }
    void Release() override {
        ++released;
        if (m_box != nullptr) reportsWhenReleased = m_box->ReceivedReports().size();
    }
    int acquired = 0;
    int released = 0;
    size_t reportsWhenReleased = 0;

private:
    const sim::SimBox* m_box;
    bool m_grant;
};

struct NothingFirst {};

template <typename First = NothingFirst>
class SafePassFixture : public ::testing::Test {
protected:
    First first;
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(sim::BoxConfig{});
};
