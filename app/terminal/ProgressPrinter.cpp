#include "app/terminal/ProgressPrinter.h"

#include <algorithm>

namespace {
constexpr int kBarWidth = 30;
}

int ProgressPrinter::Percent() const {
    if (m_total <= 0) return 100;  // an empty image: nothing left to send
    const int64_t position = std::clamp<int64_t>(m_position, 0, m_total);
    return static_cast<int>(position * 100 / m_total);
}

std::string ProgressPrinter::Figures() const {
    return std::to_string(m_position) + " / " + std::to_string(m_total) + " bytes (" + std::to_string(Percent()) + "%)";
}

void ProgressPrinter::DrawBar() {
    const int percent = Percent();
    if (percent == m_lastDrawn) return;  // tens of thousands of reports per stage: redraw on change only
    m_lastDrawn = percent;
    const int filled = percent * kBarWidth / 100;
    m_out << '\r' << m_stage << " [" << std::string(static_cast<size_t>(filled), '#')
          << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << Figures() << std::flush;
}

void ProgressPrinter::FinishLine() {
    if (m_terminal && m_lastDrawn >= 0) m_out << '\n' << std::flush;
    m_lastDrawn = -1;
}

void ProgressPrinter::Started(int32_t total) {
    FinishLine();
    m_total = total;
    m_position = 0;
    m_lastTenth = 0;
    if (m_terminal) {
        DrawBar();
    } else {
        m_out << m_stage << ": started, " << Figures() << '\n' << std::flush;
    }
}

void ProgressPrinter::Running(int32_t position) {
    m_position = position;
    if (m_terminal) {
        DrawBar();
        return;
    }
    const int tenth = Percent() / 10;
    if (tenth > m_lastTenth && tenth < 10) {
        m_lastTenth = tenth;
        m_out << m_stage << ": " << Figures() << '\n' << std::flush;
    }
}

void ProgressPrinter::Ended(int32_t result) {
    // A stage that succeeded sent its whole image, whatever its last report
    // counted (uCOM's last report comes before its last bytes), as the
    // several-box board shows it too.
    if (result == 0) m_position = m_total;
    if (m_terminal) {
        m_lastDrawn = -1;  // draw the last figures once more
        DrawBar();
        FinishLine();
        if (result == 0) return;  // the bar already shows the final figures
    }
    m_out << m_stage << (result == 0 ? ": done, " : ": failed at ") << Figures() << '\n' << std::flush;
}
