/*
 * Builds each event's line from the common fields (schema, event name, time, and the box when
 * there is one), followed by the caller's fields, and hands it to the printer thread. The whole
 * step runs under one lock, so lines leave in the order they were emitted and their times follow
 * that order. While kMaxWaitingLines lines wait, every event but run-ended is dropped and tallied,
 * and the next line written is preceded by an events-lost line. Per-name event counts and
 * per-result outcome counts share the same lock.
 */
#include "app/events/EventStream.h"

#include <string_view>

EventStream::EventStream(std::ostream& out) : m_out(out) {}

EventStream::~EventStream() { Finish(); }

void EventStream::EmitCheck(const std::string& check, const std::string& verdict, const std::string& found,
                            const std::string& fix, const EventBox* box) {
    JsonFields fields;
    fields.Text("check", check).Text("verdict", verdict).Text("found", found).TextOrNull("fix", fix);
    Emit("check", box, fields);
}

void EventStream::Emit(const char* event, const EventBox* box, const JsonFields& fields) {
    JsonFields common;
    common.Number("schema", kJsonSchemaNumber).Text("event", event);
    std::lock_guard<std::mutex> lock(m_lock);
    // Counted before the waiting check, so Count includes events that were left out.
    ++m_events[event];
    const bool last = std::string_view(event) == "run-ended";
    if (!last && m_printer.Waiting() >= kMaxWaitingLines) {
        ++m_lost;
        return;
    }
    // Read under the lock because EventClock serves one thread at a time, and so that times rise
    // in line order.
    const std::string time = m_clock.Now();
    // The events-lost line carries the same time as the event written after it.
    if (m_lost > 0) {
        JsonFields lost;
        lost.Number("schema", kJsonSchemaNumber)
            .Text("event", "events-lost")
            .Text("time", time)
            .Number("lost", static_cast<int64_t>(m_lost));
        m_printer.Write(m_out, "{" + lost.Json() + "}\n");
        m_lost = 0;
    }
    common.Text("time", time);
    if (box != nullptr) common.Text("serial", box->serial).TextOrNull("port", box->port);
    std::string line = "{" + common.Json();
    if (!fields.Empty()) line += ", " + fields.Json();
    line += "}\n";
    m_printer.Write(m_out, std::move(line));
}

std::map<std::string, size_t> EventStream::Outcomes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_outcomes;
}

void EventStream::CountOutcome(const std::string& result) {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_outcomes[result];
}

size_t EventStream::Count(const std::string& event) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_events.find(event);
    return found == m_events.end() ? 0 : found->second;
}

void EventStream::Finish() { m_printer.Finish(); }
