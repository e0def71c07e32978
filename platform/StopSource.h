// The stop requests of a terminal program - on Linux the signals SIGINT
// (Ctrl+C), SIGTERM and SIGHUP - taken by a thread of their own, so that what
// a stop does depends on what the program is doing at that moment:
//  - by default it has its usual effect (the program ends, as killed by that
//    signal: a shell shows status 128 + n, e.g. 130 after Ctrl+C);
//  - while it is intercepted, a handler gets it instead and the program goes
//    on (the box is never left half-changed; --identify ends its wait).
//
// On Linux the signals are blocked in every thread and read from a signalfd
// by the watching thread, so no code runs in a signal handler. A signal that
// is ignored when the source starts (nohup) stays ignored. While the source
// lives SIGPIPE is ignored too: a Ctrl+C also ends a `| tee` behind the tool,
// and the tool's next line to that pipe must fail, not end the tool mid-pass.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class StopSource {
public:
    // Called on the watching thread, or on the thread that ends interception,
    // with the platform's number of the stop. It must not call back into the
    // source.
    using Handler = std::function<void(int stop)>;

    // Takes the stops away from every thread: create the source before any
    // other thread of the program starts. `handler` non-empty: intercepting
    // from the start.
    explicit StopSource(Handler handler = {});
    // Ends the watching and gives the stops back; one still pending then has
    // its usual effect.
    ~StopSource();
    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;

    // False when the source could not be set up: then stops keep their usual
    // effect at all times.
    bool Active() const;

    // From now on each stop goes to `handler`; one that came before this
    // call still goes where it went until now (by default, its usual effect).
    void Intercept(Handler handler);
    // Hands every stop that has arrived by now to the handler, then gives
    // stops their usual effect again. Returns how many stops the handler got
    // since Intercept (0 when none, or when not intercepting).
    int StopIntercepting();

    // The stop's name: "SIGINT", "SIGTERM", "SIGHUP"; "another signal" for any other.
    static const char* Name(int stop);

private:
    struct State;  // the platform's watcher
    std::unique_ptr<State> m_state;
};

// The process's file-size limit (on Linux `ulimit -f`, RLIMIT_FSIZE): from
// now on a write past it fails ("File too large", EFBIG) like one to a full
// disk, so the tool cuts a log file back, keeps its lines and says why; by
// default Linux sends SIGXFSZ instead, which ends the program at once with no
// word and the file torn. On Linux SIGXFSZ is ignored for the whole process,
// for good; Windows has no such limit (nothing to do). Call it at the start
// of the program, before any file is written.
void FailWritesPastFileSizeLimit();

}  // namespace platform
