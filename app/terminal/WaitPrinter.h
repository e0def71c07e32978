// The waits for the box in the terminal (texts from WaitText.h). On a
// terminal the wait in progress is one line redrawn in place with its seconds
// and bound, replaced by how it ended; on a pipe or file one line when a
// wait starts and one when it ends.
#pragma once

#include <ostream>
#include <string>

#include "device/BoxWaitObserver.h"

class WaitPrinter {
public:
    WaitPrinter(std::ostream& out, bool terminal) : m_out(out), m_terminal(terminal) {}

    void Show(const BoxWaitProgress& progress);
    // Ends a wait line in progress, so that other text starts on a line of its own.
    void FinishLine();

private:
    void Draw(const std::string& text);

    std::ostream& m_out;
    bool m_terminal;
    std::string m_shown;  // the wait line on the terminal now; empty: none
};
