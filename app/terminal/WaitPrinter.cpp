#include "app/terminal/WaitPrinter.h"

#include "app/terminal/WaitText.h"

void WaitPrinter::Draw(const std::string& text) {
    // Spaces over what a longer text left (a bar, an earlier wait), where
    // an erase sequence would not work on every console.
    const size_t cover = m_shown.size() > text.size() ? m_shown.size() - text.size() : 0;
    m_out << '\r' << text << std::string(cover, ' ') << std::flush;
    m_shown = text;
}

void WaitPrinter::FinishLine() {
    if (m_terminal && !m_shown.empty()) m_out << '\n' << std::flush;
    m_shown.clear();
}

void WaitPrinter::Show(const BoxWaitProgress& progress) {
    const std::string text = WaitText(progress);
    if (!m_terminal) {
        // Running is for the terminal's redraw only.
        if (progress.state != BoxWaitState::Running) m_out << text << '\n' << std::flush;
        return;
    }
    if (progress.state == BoxWaitState::Ended) {
        Draw(text);
        FinishLine();
        return;
    }
    if (text != m_shown) Draw(text);  // several reports a second: redraw on change only
}
