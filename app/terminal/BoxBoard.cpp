#include "app/terminal/BoxBoard.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/terminal/BoxText.h"
#include "app/terminal/WaitText.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kEraseLine = "\r\x1b[2K";

// The flash write's block: 64 KiB of flash address. The FPGA image and the
// SPIROM data each start at a block's start, so a stage's byte position
// tells its block.
constexpr int64_t kFlashBlockBytes = 0x10000;

// What the state column keeps at least before other columns give way: a
// wait's text, "waiting for the box to come back as loader: 14 s of 60 s".
constexpr size_t kStateWanted = 56;
constexpr size_t kPortWidth = 14;
constexpr size_t kStageWidth = 11;  // "update mark", "Release No."
constexpr size_t kBytesWidth = 22;  // "1234567/1234567 100%"
constexpr size_t kPercentWidth = 4;

// A station on a terminal keeps the outcomes of this many boxes that left in
// view, room permitting.
constexpr size_t kRecentOutcomes = 5;

int Percent(int64_t position, int64_t total) {
    if (total <= 0) return 0;
    const int64_t percent = position * 100 / total;
    return static_cast<int>(percent < 0 ? 0 : (percent > 100 ? 100 : percent));
}

bool Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// `text` cut to `width` columns, whole characters.
std::string Cut(const std::string& text, size_t width) {
    size_t columns = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (Continuation(text[at])) continue;
        if (columns == width) return text.substr(0, at);
        ++columns;
    }
    return text;
}

// `text` cut or padded with spaces to `width` columns.
std::string Column(const std::string& text, size_t width) {
    std::string cut = Cut(text, width);
    cut.append(width - TextColumns(cut), ' ');
    return cut;
}

std::string Ordinal(int number) {
    const char* suffix = "th";
    if (number % 100 < 11 || number % 100 > 13) {
        if (number % 10 == 1) suffix = "st";
        if (number % 10 == 2) suffix = "nd";
        if (number % 10 == 3) suffix = "rd";
    }
    return std::to_string(number) + suffix;
}

bool FlashStage(const std::string& stage) {
    return stage == StageName(PassStage::Fpga) || stage == StageName(PassStage::SpiRom);
}

// "3 succeeded, 1 failed": the records of `boxes` by result, pending ones as `pendingName`.
std::string CountText(const std::vector<const BoxPassRecord*>& boxes, const char* pendingName) {
    using Result = BoxPassRecord::Result;
    std::string text;
    for (const Result result : {Result::Pending, Result::Succeeded, Result::UpToDate, Result::Failed, Result::NotOpened,
                                Result::Refused, Result::Absent, Result::Stopped}) {
        const auto count = std::count_if(boxes.begin(), boxes.end(),
                                         [result](const BoxPassRecord* record) { return record->result == result; });
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + (result == Result::Pending ? pendingName : ResultName(result));
    }
    return text;
}

// `label` and `text` as lines of at most `width` columns, broken between
// words; the lines after the first are indented as far as the text.
void WriteWrapped(std::ostream& out, const std::string& label, const std::string& text, size_t width) {
    std::string line = label;
    bool empty = true;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!empty && TextColumns(line) + 1 + TextColumns(word) > width) {
            out << line << '\n';
            line = std::string(TextColumns(label), ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    out << line << '\n';
}

// "12:04:05": a station's lines say when, the day is in the report.
std::string ClockText(const platform::LocalTime& time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

}  // namespace

size_t TextColumns(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char byte) { return !Continuation(byte); }));
}

std::string BoxWaitText() { return "waiting for the box"; }

BoxBoard::BoxBoard(std::ostream& out, bool terminal, std::vector<BoxPassRecord> records,
                   std::function<platform::TerminalSize()> size)
    : m_out(out),
      m_terminal(terminal),
      m_size(std::move(size)),
      m_records(std::move(records)),
      m_lastTenth(m_records.size(), 0),
      m_lastPercent(m_records.size(), -1),
      m_left(m_records.size(), false),
      m_status(m_records.size()),
      m_waitOver(m_records.size(), false),
      m_retryBlock(m_records.size(), -1),
      m_attempt(m_records.size(), 0),
      m_outcomeTime(m_records.size()) {}

void BoxBoard::ShowStationEvents() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_station = true;
}

void BoxBoard::Hand(std::ostream& stream, size_t line) {
    std::string text = m_text.str();
    if (text.empty()) return;
    m_text.str(std::string());
    if (m_wholeTable) line = PrintThread::kEveryLine;
    m_wholeTable = false;
    m_printer.Write(stream, std::move(text), line);
}

void BoxBoard::HandRedraw(size_t box) {
    std::string text = m_text.str();
    if (text.empty()) return;
    m_text.str(std::string());
    if (m_wholeTable) {
        m_wholeTable = false;
        m_printer.Write(m_out, std::move(text));
        return;
    }
    m_printer.Redraw(m_out, std::move(text), box);
}

void BoxBoard::Begin() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_terminal) return;
    DrawTable();
    Hand(m_out);
}

platform::TerminalSize BoxBoard::Size() const {
    platform::TerminalSize size = m_size ? m_size() : platform::TerminalSize{};
    if (size.columns <= 0) size.columns = kUnknownSize.columns;
    if (size.rows <= 0) size.rows = kUnknownSize.rows;
    return size;
}

BoxBoard::Layout BoxBoard::LayoutFor(const platform::TerminalSize& size) const {
    // One column short of the terminal's width: a line that reaches its last
    // column wraps at once on some consoles.
    const size_t width = size.columns > 1 ? static_cast<size_t>(size.columns) - 1 : 1;
    size_t serials = 3, names = 3, ports = 4;  // at least as wide as the headers
    for (size_t box = 0; box < m_records.size(); ++box) {
        const BoxPassRecord& record = m_records[box];
        serials = std::max(serials, TextColumns(record.serial.empty() ? "(no serial)" : record.serial));
        names = std::max(names, TextColumns(record.Name()));
        ports = std::max(ports, TextColumns(record.port.empty() ? "-" : record.port));
    }
    serials = std::min<size_t>(serials, 24);
    names = std::min<size_t>(names, 40);
    ports = std::min(ports, kPortWidth);
    // From the most to the fewest columns: the bytes become a percent, then
    // the port goes (the box column names it where it tells the box), then
    // the stage (the status text names it while it runs), then the percent.
    const Layout candidates[] = {
        {serials, ports, kStageWidth, kBytesWidth, 0},
        {serials, ports, kStageWidth, kPercentWidth, 0},
        {names, 0, kStageWidth, kPercentWidth, 0},
        {names, 0, 0, kPercentWidth, 0},
        {names, 0, 0, 0, 0},
    };
    for (Layout layout : candidates) {
        size_t used = layout.box + 1;
        for (const size_t column : {layout.port, layout.stage, layout.bytes}) used += column == 0 ? 0 : column + 1;
        if (used + kStateWanted <= width || (layout.stage == 0 && layout.bytes == 0)) {
            if (used + kStateWanted > width) {
                // The box and its state share what there is: the box at most a third.
                layout.box = std::min(layout.box, std::max<size_t>(width / 3, 1));
                used = layout.box + 1;
            }
            layout.state = width > used ? width - used : 1;
            return layout;
        }
    }
    return Layout{};
}

size_t BoxBoard::TableLines(const platform::TerminalSize& size) {
    // The table keeps a line free below it: a table as high as the terminal
    // would scroll its header out of reach of the cursor.
    return std::max<size_t>(static_cast<size_t>(size.rows > 1 ? size.rows - 1 : 1), 2);
}

bool BoxBoard::StationTally(const platform::TerminalSize& size) const {
    // Below three lines the header and a row (or the count of the rest) come first.
    return m_station && TableLines(size) >= 3;
}

std::vector<size_t> BoxBoard::RowsToShow(const platform::TerminalSize& size) const {
    std::vector<size_t> present;
    for (size_t box = 0; box < m_records.size(); ++box) {
        if (!m_left[box]) present.push_back(box);
    }
    const size_t lines = TableLines(size) - (StationTally(size) ? 1 : 0);
    if (present.size() + 1 <= lines) return present;
    const size_t rows = lines - 2;  // the header and the tally take the rest
    std::vector<size_t> shown;
    for (const bool running : {true, false}) {
        for (const size_t box : present) {
            if (shown.size() == rows) break;
            if ((m_records[box].result == BoxPassRecord::Result::Pending) == running) shown.push_back(box);
        }
    }
    std::sort(shown.begin(), shown.end());
    return shown;
}

size_t BoxBoard::RecentToShow(const platform::TerminalSize& size, size_t rowsShown) const {
    if (!m_station) return 0;
    const size_t lines = TableLines(size) - (StationTally(size) ? 1 : 0);
    // Rows first: an outcome gets a line only when every box on the bus has its row.
    const size_t present = static_cast<size_t>(std::count(m_left.begin(), m_left.end(), false));
    if (rowsShown < present || rowsShown + 1 >= lines) return 0;
    return std::min(m_recent.size(), lines - 1 - rowsShown);
}

std::string BoxBoard::OutcomeText(size_t box) const {
    const BoxPassRecord& record = m_records[box];
    std::string text = "[" + record.Name() + "] " + ResultName(record.result);
    if (record.result == BoxPassRecord::Result::Failed && !record.failedStage.empty()) {
        text += " in " + record.failedStage;
    }
    text += " at " + ClockText(m_outcomeTime[box]);
    if (!record.failureReason.empty()) text += ": " + record.failureReason;
    return text;
}

std::string BoxBoard::StationTallyText() const {
    std::vector<const BoxPassRecord*> all;
    for (const BoxPassRecord& record : m_records) all.push_back(&record);
    return Fitted(std::to_string(all.size()) + (all.size() == 1 ? " box: " : " boxes: ") + CountText(all, "updating"));
}

std::string BoxBoard::TallyText(const std::vector<size_t>& shown) const {
    std::vector<const BoxPassRecord*> rest;
    for (size_t box = 0; box < m_records.size(); ++box) {
        if (!m_left[box] && !std::binary_search(shown.begin(), shown.end(), box)) rest.push_back(&m_records[box]);
    }
    if (rest.empty()) return std::string();
    return Fitted("+" + std::to_string(rest.size()) + " more: " + CountText(rest, "updating"));
}

std::string BoxBoard::Fitted(std::string line) const {
    const size_t width = m_layout.box + 1 + m_layout.state + (m_layout.port ? m_layout.port + 1 : 0) +
                         (m_layout.stage ? m_layout.stage + 1 : 0) + (m_layout.bytes ? m_layout.bytes + 1 : 0);
    line = Cut(line, width);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string BoxBoard::HeaderText() const {
    std::string line = Column("Box", m_layout.box) + " ";
    if (m_layout.port) line += Column("Port", m_layout.port) + " ";
    if (m_layout.stage) line += Column("Stage", m_layout.stage) + " ";
    if (m_layout.bytes) line += Column(m_layout.bytes == kPercentWidth ? "Done" : "Bytes", m_layout.bytes) + " ";
    return Fitted(line + "State");
}

std::string BoxBoard::RowText(size_t box) const {
    const BoxPassRecord& record = m_records[box];
    const std::string serial = record.serial.empty() ? "(no serial)" : record.serial;
    std::string line = Column(m_layout.port ? serial : record.Name(), m_layout.box) + " ";
    if (m_layout.port) line += Column(record.port.empty() ? "-" : record.port, m_layout.port) + " ";
    if (m_layout.stage) line += Column(record.stage.empty() ? "-" : record.stage, m_layout.stage) + " ";
    if (m_layout.bytes) {
        std::string figures;
        if (record.total > 0) {
            char percent[8];
            std::snprintf(percent, sizeof percent, "%3d%%", Percent(record.position, record.total));
            figures = m_layout.bytes == kPercentWidth
                          ? std::string(percent)
                          : std::to_string(record.position) + "/" + std::to_string(record.total) + " " + percent;
        }
        line += Column(figures, m_layout.bytes) + " ";
    }
    std::string state = record.state;
    if (m_retryBlock[box] >= 0) {
        const int64_t blocks = (record.total + kFlashBlockBytes - 1) / kFlashBlockBytes;
        state = record.stage + " block " + std::to_string(m_retryBlock[box] + 1) + " of " + std::to_string(blocks) +
                " again, " + Ordinal(m_attempt[box]) + " attempt";
    }
    return Fitted(line + Cut(state, m_layout.state));
}

void BoxBoard::DrawTable() {
    m_drawnSize = Size();
    m_layout = LayoutFor(m_drawnSize);
    m_shown = RowsToShow(m_drawnSize);
    m_lines.clear();
    m_lines.push_back(HeaderText());
    for (const size_t box : m_shown) m_lines.push_back(RowText(box));
    const std::string tally = TallyText(m_shown);
    m_moreLine = tally.empty() ? 0 : m_lines.size();
    if (!tally.empty()) m_lines.push_back(tally);
    const size_t recent = RecentToShow(m_drawnSize, m_shown.size());
    for (size_t line = m_recent.size() - recent; line < m_recent.size(); ++line) {
        m_lines.push_back(Fitted(m_recent[line]));
    }
    if (StationTally(m_drawnSize) && !m_records.empty()) m_lines.push_back(StationTallyText());
    for (const std::string& line : m_lines) m_text << kEraseLine << line << '\n';
    m_tableShown = true;
    m_wholeTable = true;
}

void BoxBoard::EraseTable() {
    if (!m_tableShown) return;
    // The cursor is below the table's last line. A terminal made narrower
    // since may have wrapped each line onto more than one.
    const size_t columns = static_cast<size_t>(std::max(Size().columns, 1));
    size_t up = 0;
    for (const std::string& line : m_lines) up += std::max<size_t>((TextColumns(line) + columns - 1) / columns, 1);
    m_text << "\x1b[" << up << "A\r\x1b[J";
    m_tableShown = false;
    m_wholeTable = true;
}

bool BoxBoard::Refit() {
    if (!m_tableShown) return false;
    const platform::TerminalSize size = Size();
    if (size == m_drawnSize && LayoutFor(size) == m_layout && RowsToShow(size) == m_shown) return false;
    EraseTable();
    DrawTable();
    return true;
}

void BoxBoard::RedrawRow(size_t box) {
    if (!m_tableShown || m_left[box]) return;
    const auto shown = std::find(m_shown.begin(), m_shown.end(), box);
    if (shown == m_shown.end()) {
        RedrawTally();
        return;
    }
    const size_t line = 1 + static_cast<size_t>(shown - m_shown.begin());
    const std::string row = RowText(box);
    if (row == m_lines[line]) return;
    m_lines[line] = row;
    const size_t up = m_lines.size() - line;
    m_text << "\x1b[" << up << "A" << kEraseLine << row << "\x1b[" << up << "B\r";
}

void BoxBoard::RedrawTally() {
    const std::string tally = TallyText(m_shown);
    if (tally.empty() || m_moreLine == 0 || tally == m_lines[m_moreLine]) return;
    m_lines[m_moreLine] = tally;
    const size_t up = m_lines.size() - m_moreLine;
    m_text << "\x1b[" << up << "A" << kEraseLine << tally << "\x1b[" << up << "B\r";
}

void BoxBoard::Status(size_t box, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records[box].state = text;
    m_status[box] = text;
    m_waitOver[box] = false;
    if (m_terminal) {
        if (!Refit()) RedrawRow(box);
    } else {
        m_text << "[" << m_records[box].Name() << "] " << text << '\n';
    }
    Hand(m_out, box);
}

void BoxBoard::Progress(size_t box, const std::string& stage, int32_t state, int32_t value) {
    std::lock_guard<std::mutex> lock(m_lock);
    BoxPassRecord& record = m_records[box];
    record.stage = stage;
    // A wait's end stays on the row until the pass goes on: then the row
    // says what it does again.
    if (m_waitOver[box]) {
        record.state = m_status[box];
        m_waitOver[box] = false;
    }
    bool line = false;
    bool retry = false;
    if (state == 0) {
        record.total = value;
        record.position = 0;
        m_lastTenth[box] = 0;
        m_retryBlock[box] = -1;
        line = true;
    } else if (state == 1) {
        if (FlashStage(stage) && value < record.position) {
            // A block written again: the flash write goes back to its start.
            const int64_t block = value / kFlashBlockBytes;
            m_attempt[box] = block == m_retryBlock[box] ? m_attempt[box] + 1 : 2;
            m_retryBlock[box] = block;
            retry = true;
        } else if (m_retryBlock[box] >= 0 && value > (m_retryBlock[box] + 1) * kFlashBlockBytes) {
            // Past the block's end (a block's last report is its end: a
            // failed block end goes back from there): the next block.
            m_retryBlock[box] = -1;
            retry = true;
        }
        record.position = value;
        const int tenth = Percent(record.position, record.total) / 10;
        line = tenth > m_lastTenth[box] && tenth < 10;
        if (line) m_lastTenth[box] = tenth;
    } else {
        if (value == 0) record.position = record.total;
        m_retryBlock[box] = -1;
        line = true;
    }
    if (m_terminal) {
        // A row is redrawn when its percent moves, not at every report: a
        // stage of 25,000 reports would otherwise send megabytes to the terminal.
        const int percent = Percent(record.position, record.total);
        if (state == 1 && percent == m_lastPercent[box] && !retry) return;
        m_lastPercent[box] = state == 1 ? percent : -1;
        if (!Refit()) RedrawRow(box);
        if (state == 1 && !retry) {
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
    m_waitOver[box] = false;
    // Lines come from each part of the wait (WaitProgress).
    if (m_terminal && !Refit()) RedrawRow(box);
    Hand(m_out, box);
}

void BoxBoard::WaitProgress(size_t box, const BoxWaitProgress& progress) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string text = WaitText(progress);
    m_records[box].state = text;
    if (m_terminal) {
        if (!Refit()) RedrawRow(box);  // each second kept, as the single box's wait line
    } else if (progress.state != BoxWaitState::Running) {
        m_text << "[" << m_records[box].Name() << "] " << text << '\n';
    }
    Hand(m_out, box);
}

void BoxBoard::WaitEnded(size_t box, bool back) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The return's own end (WaitProgress) has said how it ended, in lines.
    if (!back) m_records[box].state = "the box did not come back";
    m_waitOver[box] = back && !m_status[box].empty();
    if (m_terminal && !Refit()) RedrawRow(box);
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
    const BoxPassRecord::Result before = m_records[box].result;
    change(m_records[box]);
    const bool outcome = m_station && before == BoxPassRecord::Result::Pending &&
                         m_records[box].result != BoxPassRecord::Result::Pending;
    if (outcome) m_outcomeTime[box] = platform::CurrentClock().GetLocalTime();
    if (m_terminal && outcome && m_tableShown) {
        // The station's tally counts it: the table is drawn anew.
        EraseTable();
        DrawTable();
    } else if (m_terminal && !Refit()) {
        RedrawRow(box);
    } else if (outcome) {
        m_text << OutcomeText(box) << '\n';
    }
    Hand(m_out, box);
}

size_t BoxBoard::Add(BoxPassRecord record) {
    std::lock_guard<std::mutex> lock(m_lock);
    const bool redraw = m_terminal && m_tableShown;
    if (redraw) EraseTable();
    m_records.push_back(std::move(record));
    m_lastTenth.push_back(0);
    m_lastPercent.push_back(-1);
    m_left.push_back(false);
    m_status.emplace_back();
    m_waitOver.push_back(false);
    m_retryBlock.push_back(-1);
    m_attempt.push_back(0);
    const size_t box = m_records.size() - 1;
    m_outcomeTime.push_back(platform::CurrentClock().GetLocalTime());
    if (redraw) DrawTable();
    if (m_station && !m_terminal) {
        m_text << "[" << m_records[box].Name() << "] arrived at " << ClockText(m_outcomeTime[box]) << '\n';
        // Refused at once: its outcome with it.
        if (m_records[box].result != BoxPassRecord::Result::Pending) m_text << OutcomeText(box) << '\n';
    }
    Hand(m_out);
    return box;
}

void BoxBoard::Leave(size_t box) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_left[box]) return;
    const bool redraw = m_terminal && m_tableShown;
    if (redraw) EraseTable();
    m_left[box] = true;
    if (m_station && m_terminal) {
        m_recent.push_back(OutcomeText(box));
        if (m_recent.size() > kRecentOutcomes) m_recent.erase(m_recent.begin());
    }
    if (redraw) DrawTable();
    if (!m_terminal) {
        m_text << "[" << m_records[box].Name() << "] left the bus";
        if (m_station) m_text << " at " << ClockText(platform::CurrentClock().GetLocalTime());
        m_text << '\n';
    }
    Hand(m_out);
}

void BoxBoard::Summary() {
    std::lock_guard<std::mutex> lock(m_lock);
    using Result = BoxPassRecord::Result;
    // 80 columns: the box's name, then 70 of figures. A longer name takes a
    // line of its own, the figures under it.
    constexpr size_t kFigures = 70;
    constexpr size_t kWidth = 80;
    size_t names = 3;
    for (const BoxPassRecord& record : m_records) names = std::max(names, TextColumns(record.Name()));
    const bool ownLine = names + 1 + kFigures > kWidth;
    const size_t nameWidth = ownLine ? 1 : names;
    auto figures = [](const char* result, const char* stage, const char* seconds, const std::string& main,
                      const std::string& release) {
        char line[200];
        std::snprintf(line, sizeof line, "%-10s %-12s %7s  %-22s %s", result, stage, seconds, main.c_str(),
                      release.c_str());
        return std::string(line);
    };
    m_text << "\nSummary:\n";
    const std::string header = figures("Result", "Failed stage", "Seconds", "Main program", "Release No.");
    m_text << (ownLine ? "Box\n  " : Column("Box", nameWidth) + " ") << header << '\n';
    std::vector<const BoxPassRecord*> all;
    for (const BoxPassRecord& record : m_records) {
        all.push_back(&record);
        // A box that was never opened has no seconds and no versions of a pass.
        const bool ran = record.result != Result::Absent && record.result != Result::Refused;
        char seconds[32] = "-";
        if (ran) std::snprintf(seconds, sizeof seconds, "%.1f", record.Seconds());
        auto change = [](const std::string& before, const std::string& after) {
            return before == "-" && after == "-" ? std::string("-") : before + " -> " + after;
        };
        const std::string main = change(VersionText(record.versionBefore), VersionText(record.versionAfter));
        const std::string release = change(ReleaseText(record.releaseBefore), ReleaseText(record.releaseAfter));
        const std::string row =
            figures(ResultName(record.result), record.failedStage.empty() ? "-" : record.failedStage.c_str(), seconds,
                    main, release);
        if (ownLine) {
            m_text << record.Name() << "\n  " << row << '\n';
        } else {
            m_text << Column(record.Name(), nameWidth) << " " << row << '\n';
        }
        if (!record.failureReason.empty()) WriteWrapped(m_text, "  why: ", record.failureReason, kWidth - 1);
        if (!record.nextStep.empty()) WriteWrapped(m_text, "  next: ", record.nextStep, kWidth - 1);
        if (!record.logFile.empty()) m_text << "  log: " << record.logFile << '\n';
        if (!record.logProblem.empty()) m_text << "  log not written: " << record.logProblem << '\n';
    }
    m_text << all.size() << (all.size() == 1 ? " box: " : " boxes: ") << CountText(all, ResultName(Result::Pending))
           << '\n';
    Hand(m_out);
}

std::vector<BoxPassRecord> BoxBoard::Records() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
}
