// The box's own sense of time: actions due after a delay (late answers,
// returns to the bus), run in due order on the current clock.
//
// A thread of the timeline takes part in the clock (AddThread before it
// starts) and waits with the earliest due time as its deadline, so on the
// virtual clock a due action is a deadline that time jumps to. With nothing
// scheduled it waits without limit, as any idle participant does.
//
// Whoever looks at the box first calls RunDue: two threads whose deadlines
// fall on the same tick wake in no fixed order, and an observer at tick T
// must see every action due at T already done (a box due back at 3000 ms is
// listed by an enumeration at 3000 ms, always).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

class BoxTimeline {
public:
    BoxTimeline();   // starts the thread on the current clock
    ~BoxTimeline();  // drops what is still due and joins the thread
    BoxTimeline(const BoxTimeline&) = delete;
    BoxTimeline& operator=(const BoxTimeline&) = delete;

    // Runs `action` `delayMs` from now. Actions due at the same tick run in
    // the order they were scheduled. Never call with the clock's Mutex() held.
    void Schedule(uint32_t delayMs, std::function<void()> action);

    // Runs, on the calling thread, every action due by now. Call it holding
    // no lock that an action takes (the box's, the clock's Mutex()).
    void RunDue();

private:
    struct Entry {
        uint32_t due;    // tick count at which it runs
        uint64_t order;  // scheduling order, for equal due ticks
        std::function<void()> action;
    };
    std::vector<Entry> TakeDue(uint32_t now);  // the clock's Mutex() held
    void Run();

    std::mutex m_running;  // one runner at a time keeps the due order; taken before the box's lock
    // Guarded by the current clock's Mutex().
    std::vector<Entry> m_entries;
    uint64_t m_scheduled = 0;  // also the change counter the thread waits on
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sim
