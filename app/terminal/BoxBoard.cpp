#include "app/terminal/BoxBoard.h"

#include <cstdio>

#include "app/terminal/WaitText.h"

namespace {

constexpr const char* kEraseLine = "\r\x1b[2K";

int Percent(int64_t position, int64_t total) {
    if (total <= 0) return 0;
    const int64_t percent = position * 100 / total;
    return static_cast<int>(percent < 0 ? 0 : (percent > 100 ? 100 : percent));
}

std::string Cut(const std::string& text, size_t width) { return text.size() <= width ? text : text.substr(0, width); }

}  // namespace

std::string BoxWaitText() { return "waiting for the box"; }

BoxBoard::BoxBoard(std::ostream& out, bool terminal, std::vector<BoxPassRecord> records)
    : m_out(out),
      m_terminal(terminal),
      m_records(std::move(records)),
      m_drawn(m_records.size()),
      m_lastTenth(m_records.size(), 0),
      m_lastPercent(m_records.size(), -1),
      m_left(m_records.size(), false) {}

void BoxBoard::Hand(std::ostream& stream, size_t line) {
    std::string text = m_text.str();
    if (text.empty()) return;
    m_text.str(std::string());
    m_printer.Write(stream, std::move(text), line);
}

void BoxBoard::HandRedraw(size_t box) {
    std::string text = m_text.str();
    if (text.empty()) return;
    m_text.str(std::string());
    m_printer.Redraw(m_out, std::move(text), box);
}

void BoxBoard::Begin() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_terminal) return;
    DrawTable();
    Hand(m_out);
}

std::string BoxBoard::RowText(size_t box) const {
    const BoxPassRecord& record = m_records[box];
    std::string figures;
    if (record.total > 0) {
        char percent[8];
        std::snprintf(percent, sizeof percent, " %3d%%", Percent(record.position, record.total));
        figures = std::to_string(record.position) + "/" + std::to_string(record.total) + percent;
    }
    char row[400];
    std::snprintf(row, sizeof row, "%-24s %-14s %-12s %-22s %s",
                  Cut(record.serial.empty() ? "(no serial)" : record.serial, 24).c_str(),
                  Cut(record.port.empty() ? "-" : record.port, 14).c_str(),
                  record.stage.empty() ? "-" : record.stage.c_str(), figures.c_str(), Cut(record.state, 60).c_str());
    return row;
}

void BoxBoard::DrawTable() {
    char header[200];
    std::snprintf(header, sizeof header, "%-24s %-14s %-12s %-22s %s", "Box", "Port", "Stage", "Bytes", "State");
    m_text << kEraseLine << header << '\n';
    for (size_t box = 0; box < m_records.size(); ++box) {
        if (m_left[box]) continue;
        m_drawn[box] = RowText(box);
        m_text << kEraseLine << m_drawn[box] << '\n';
    }
    m_tableShown = true;
}

void BoxBoard::EraseTable() {
    if (!m_tableShown) return;
    // The header and one line per row, the cursor below the last.
    m_text << "\x1b[" << (RowsFrom(0) + 1) << "A\r\x1b[J";
    m_tableShown = false;
}

size_t BoxBoard::RowsFrom(size_t box) const {
    size_t rows = 0;
    for (size_t row = box; row < m_records.size(); ++row) rows += m_left[row] ? 0 : 1;
    return rows;
}

void BoxBoard::RedrawRow(size_t box) {
    const std::string row = RowText(box);
    if (!m_tableShown || m_left[box] || row == m_drawn[box]) return;
    m_drawn[box] = row;
    const size_t up = RowsFrom(box);
    m_text << "\x1b[" << up << "A" << kEraseLine << row << "\x1b[" << up << "B\r";
}

void BoxBoard::Status(size_t box, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records[box].state = text;
    if (m_terminal) {
        RedrawRow(box);
    } else {
        m_text << "[" << m_records[box].Name() << "] " << text << '\n';
    }
    Hand(m_out, box);
}

void BoxBoard::Progress(size_t box, const std::string& stage, int32_t state, int32_t value) {
    std::lock_guard<std::mutex> lock(m_lock);
    BoxPassRecord& record = m_records[box];
    record.stage = stage;
    bool line = false;
    if (state == 0) {
        record.total = value;
        record.position = 0;
        m_lastTenth[box] = 0;
        line = true;
    } else if (state == 1) {
        record.position = value;
        const int tenth = Percent(record.position, record.total) / 10;
        line = tenth > m_lastTenth[box] && tenth < 10;
        if (line) m_lastTenth[box] = tenth;
    } else {
        if (value == 0) record.position = record.total;
        line = true;
    }
    if (m_terminal) {
        // A row is redrawn when its percent moves, not at every report: a
        // stage of 25,000 reports would otherwise send megabytes to the terminal.
        const int percent = Percent(record.position, record.total);
        if (state == 1 && percent == m_lastPercent[box]) return;
        m_lastPercent[box] = state == 1 ? percent : -1;
        RedrawRow(box);
        if (state == 1) {
            HandRedraw(box);
        } else {
            Hand(m_out, box);
        }
        return;
    }
    if (!line) return;
    m_text << "[" << record.Name() << "] " << stage << " " << record.position << "/" << record.total << " bytes ("
           << Percent(record.position, record.total) << "%)";
    if (state == 2) m_text << (value == 0 ? " done" : " failed");
    m_text << '\n';
    Hand(m_out, box);
}

void BoxBoard::WaitStarted(size_t box) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records[box].state = BoxWaitText();
    // Lines come from each part of the wait (WaitProgress).
    if (m_terminal) RedrawRow(box);
    Hand(m_out, box);
}

void BoxBoard::WaitProgress(size_t box, const BoxWaitProgress& progress) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string text = WaitText(progress);
    m_records[box].state = text;
    if (m_terminal) {
        RedrawRow(box);  // each second kept, as the single box's wait line
    } else if (progress.state != BoxWaitState::Running) {
        m_text << "[" << m_records[box].Name() << "] " << text << '\n';
    }
    Hand(m_out, box);
}

void BoxBoard::WaitEnded(size_t box, bool back) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The return's own end (WaitProgress) has said how it ended, in lines.
    if (!back) m_records[box].state = "the box did not come back";
    if (m_terminal) RedrawRow(box);
    Hand(m_out, box);
}

void BoxBoard::BoxLine(size_t box, std::ostream& stream, const std::string& line) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        name = m_records[box].Name();
    }
    Line(stream, "[" + name + "] " + line);
}

void BoxBoard::Line(std::ostream& stream, const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    const bool redraw = m_terminal && m_tableShown;
    if (redraw) {
        EraseTable();
        Hand(m_out);
    }
    m_text << line << '\n';
    Hand(stream);
    if (redraw) {
        DrawTable();
        Hand(m_out);
    }
}

void BoxBoard::Update(size_t box, const std::function<void(BoxPassRecord&)>& change) {
    std::lock_guard<std::mutex> lock(m_lock);
    change(m_records[box]);
    if (m_terminal) RedrawRow(box);
    Hand(m_out, box);
}

size_t BoxBoard::Add(BoxPassRecord record) {
    std::lock_guard<std::mutex> lock(m_lock);
    const bool redraw = m_terminal && m_tableShown;
    if (redraw) EraseTable();
    m_records.push_back(std::move(record));
    m_drawn.emplace_back();
    m_lastTenth.push_back(0);
    m_lastPercent.push_back(-1);
    m_left.push_back(false);
    if (redraw) DrawTable();
    Hand(m_out);
    return m_records.size() - 1;
}

void BoxBoard::Leave(size_t box) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_left[box]) return;
    const bool redraw = m_terminal && m_tableShown;
    if (redraw) EraseTable();
    m_left[box] = true;
    std::string().swap(m_drawn[box]);  // its row is not drawn again
    if (redraw) DrawTable();
    if (!m_terminal) m_text << "[" << m_records[box].Name() << "] left the bus\n";
    Hand(m_out);
}

void BoxBoard::Summary() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_text << "\nSummary:\n";
    char line[600];
    std::snprintf(line, sizeof line, "%-30s %-10s %-12s %8s  %-21s %-21s %s\n", "Box", "Result", "Failed stage",
                  "Seconds", "Main program", "Release No.", "Log file");
    m_text << line;
    for (const BoxPassRecord& record : m_records) {
        const std::string versions = VersionText(record.versionBefore) + " -> " + VersionText(record.versionAfter);
        const std::string releases = ReleaseText(record.releaseBefore) + " -> " + ReleaseText(record.releaseAfter);
        const std::string log = !record.logFile.empty()      ? record.logFile
                                : !record.logProblem.empty() ? "not written: " + record.logProblem
                                                             : "-";
        std::snprintf(line, sizeof line, "%-30s %-10s %-12s %8.1f  %-21s %-21s %s\n", record.Name().c_str(),
                      ResultName(record.result), record.failedStage.empty() ? "-" : record.failedStage.c_str(),
                      record.Seconds(), versions.c_str(), releases.c_str(), log.c_str());
        m_text << line;
    }
    Hand(m_out);
}

std::vector<BoxPassRecord> BoxBoard::Records() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
}
