// Told by the terminal front end when an update pass starts (state busy
// handled) and when it has ended (final state handled, the log saved). Both
// calls come on the front end's thread.
#pragma once

class IPassObserver {
public:
    virtual ~IPassObserver() = default;
    virtual void PassStarted() = 0;
    virtual void PassEnded() = 0;
};
