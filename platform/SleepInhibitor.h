// Keeps the machine awake while an update pass runs: a box whose flash write
// is cut off by suspend is left half-written.
//
// On Linux it asks logind for a "sleep:idle" inhibitor in "block" mode over
// the system bus. Where there is no system bus or no logind (containers,
// minimal systems) the pass goes on without one: that is not an error.
// On Windows it sets a system-required power request; a system that gives
// none lets the pass go on the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class SleepInhibitor {
public:
    static constexpr const wchar_t* kDefaultWho = L"zemk-r4b-update";
    static constexpr const wchar_t* kDefaultWhy = L"Updating the firmware of a ZEMK R4 B";

    // Milliseconds of a monotonic clock: what the time limit of Acquire is measured with.
    using TickSource = std::function<uint64_t()>;

    // Takes nothing yet; call Acquire. `nowMs` is for tests; empty: the
    // system's monotonic clock (the limit is real time even where a test
    // runs the rest of the tool on a virtual clock).
    explicit SleepInhibitor(TickSource nowMs = {});
    ~SleepInhibitor();  // releases a held inhibitor
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks for the inhibitor and holds it until Release or destruction.
    // `who` and `why` are what the system shows (e.g. `systemd-inhibit --list`).
    // True: held. False: the machine may sleep; `reason` (if given) says why
    // none was granted, as one line the caller may log. Never fails the pass,
    // never waits longer than kInhibitTimeoutMs, however busy the bus is. A
    // held inhibitor is released first.
    bool Acquire(const std::wstring& who, const std::wstring& why, std::wstring* reason);

    // Lets the machine sleep again. Idempotent.
    void Release();

    bool IsHeld() const;

    static constexpr unsigned kInhibitTimeoutMs = 2000;  // bound of the one call to logind

private:
    struct State;  // the platform's inhibitor handle
    std::unique_ptr<State> m_state;
};

}  // namespace platform
