// --json: the run told as events, one JSON object per line on standard
// output, each line flushed as it is written. Every event has
//   {"schema": 1, "event": "status", "time": "2026-12-18T09:30:05.250+01:00",
//    "serial": "SN0001", "port": "1", ...its own fields}
// (serial and port only when it is about a box; port null where not known).
// The events and their fields are in app/README.md; their schema is
// docs/report.schema.json ($defs/event).
//
// Any thread may emit: a pass's worker hands its line to a printer thread of
// the stream's own (app/terminal/PrintThread.h) and goes on, so that a reader
// that stops taking lines holds up that thread only, never a pass. Lines come
// out in the order they were emitted, with their times in that order.
//
// What waits for a reader is bounded: while kMaxWaitingLines lines wait,
// a new event is left out and counted (run-ended never is); the next event
// written after them is preceded by one `events-lost` event that says how
// many were left out. A station whose reader stopped keeps running in
// bounded memory.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "app/events/EventTime.h"
#include "app/events/JsonText.h"
#include "app/terminal/PrintThread.h"

// The box an event is about, as --list shows its strings (BoxText.h's Shown).
struct EventBox {
    std::string serial;
    std::string port;  // empty: not known (null)
};

class EventStream {
public:
    // The most lines that wait for the reader (about a megabyte).
    static constexpr size_t kMaxWaitingLines = 4096;

    explicit EventStream(std::ostream& out);
    // Finish().
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // One event named `event` with `fields` after the common ones; `box`
    // null: about no box.
    void Emit(const char* event, const JsonFields& fields = {}) { Emit(event, nullptr, fields); }
    void Emit(const char* event, const EventBox& box, const JsonFields& fields = {}) { Emit(event, &box, fields); }
    void Emit(const char* event, const EventBox* box, const JsonFields& fields);

    // A check of the machine or a box (--doctor): `check` its id, `verdict`
    // "ok", "note" or "blocks", `found` what it found, `fix` what to do
    // (empty: null); `box` when it is about one (null: none).
    void EmitCheck(const std::string& check, const std::string& verdict, const std::string& found,
                   const std::string& fix, const EventBox* box = nullptr);

    // The outcomes emitted so far, by result ("succeeded", "failed", ...):
    // what run-ended counts.
    std::map<std::string, size_t> Outcomes() const;
    void CountOutcome(const std::string& result);
    // The events named `event` emitted so far.
    size_t Count(const std::string& event) const;

    // Writes every line emitted and ends the printer; later events are
    // written on the thread that emits them.
    void Finish();

private:
    std::ostream& m_out;
    mutable std::mutex m_lock;  // one line at a time, in the order of its time
    EventClock m_clock;
    std::map<std::string, size_t> m_outcomes;
    std::map<std::string, size_t> m_events;  // by name
    size_t m_lost = 0;                       // events left out since the last events-lost
    PrintThread m_printer;
};
