/*
 * Queues text from any thread and writes it on one printer thread. Write and Redraw add Piece
 * entries under m_lock and signal m_handed. Print removes each piece and writes it without holding
 * the lock, then counts it in m_written and signals m_wrote for Drain. A piece's number is m_taken
 * plus its index in the queue, which lets Redraw find a redraw of the same line that is still
 * waiting and overwrite it. When no thread runs, either because it could not start or because it
 * has finished, callers write directly under the lock. PrintStream's Buffer turns each flush into
 * one Write or Redraw.
 */
#include "app/terminal/PrintThread.h"

#include <system_error>
#include <utility>

namespace {
// Set only inside Print, so OnPrinterThread is true on the printer's own thread alone.
thread_local bool t_printerThread = false;
}

PrintThread::PrintThread() {
    // Held while the thread starts: Print blocks on the lock until m_running has its final value.
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = true;
    try {
        m_thread = std::thread([this] { Print(); });
    } catch (const std::system_error&) {
        m_running = false;  // each piece is written as it is handed
    }
}

PrintThread::~PrintThread() { Finish(); }

bool PrintThread::OnPrinterThread() { return t_printerThread; }

void PrintThread::Print() {
    t_printerThread = true;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Wakes for a new piece or for Finish; pieces that are still queued are written before the
        // thread exits, even once finishing is set.
        m_handed.wait(lock, [this] { return !m_pieces.empty() || m_finishing; });
        if (m_pieces.empty()) {
            // Finishing with everything written: whatever comes now is
            // written by the thread that hands it.
            m_running = false;
            return;
        }
        Piece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        // m_taken grows as the front piece leaves, so the front's number always equals m_taken.
        ++m_taken;
        lock.unlock();
        // The only place that may wait on the stream, without the lock: the
        // passes go on handing text meanwhile.
        *piece.stream << piece.text << std::flush;
        lock.lock();
        // Counted only after the stream has taken the text, which is what Drain waits for.
        ++m_written;
        m_wrote.notify_all();
    }
}

void PrintThread::Write(std::ostream& stream, std::string text, size_t line) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running) {
        stream << text << std::flush;  // under the lock: pieces stay whole
        return;
    }
    // A piece for every line ends all pending replacements; a piece for one line ends only that
    // line's, so a later redraw is queued after it and not put in its place.
    if (line == kEveryLine) {
        m_redraws.clear();
    } else {
        m_redraws.erase(line);
    }
    m_pieces.push_back(Piece{&stream, std::move(text)});
    m_handed.notify_one();
}

void PrintThread::Redraw(std::ostream& stream, std::string text, size_t line) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running) {
        stream << text << std::flush;
        return;
    }
    const auto last = m_redraws.find(line);
    // A number at or above m_taken is still in the queue. For example, with m_taken 5 and a last
    // redraw numbered 7, the piece sits at index 2.
    if (last != m_redraws.end() && last->second >= m_taken) {
        Piece& waiting = m_pieces[static_cast<size_t>(last->second - m_taken)];
        // A waiting redraw is only replaced by text for the same stream; otherwise a new piece is
        // queued.
        if (waiting.stream == &stream) {
            waiting.text = std::move(text);
            return;
        }
    }
    // The new piece's number is the index it is about to get, offset by m_taken.
    m_redraws[line] = m_taken + m_pieces.size();
    m_pieces.push_back(Piece{&stream, std::move(text)});
    m_handed.notify_one();
}

size_t PrintThread::Waiting() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pieces.size();
}

void PrintThread::Drain() {
    std::unique_lock<std::mutex> lock(m_lock);
    // Snapshot of the number handed so far: pieces handed later do not lengthen this wait.
    const uint64_t handed = m_taken + m_pieces.size();
    m_wrote.wait(lock, [&] { return m_written >= handed; });
}

void PrintThread::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finishing = true;
        m_handed.notify_one();
    }
    // Join returns after the remaining pieces are written; a thread that never started is not
    // joinable.
    if (m_thread.joinable()) m_thread.join();
}

PrintStream::PrintStream(PrintThread& printer, std::ostream& target)
    : std::ostream(nullptr), m_buffer(printer, target) {
    rdbuf(&m_buffer);
}

// Hands over any text written since the last flush.
PrintStream::~PrintStream() { m_buffer.pubsync(); }

void PrintStream::BeginRedraw(size_t line) {
    flush();  // what came before is no redraw
    m_buffer.redrawLine = line;
}

void PrintStream::EndRedraw() {
    // The redraw text is handed as a Redraw before the buffer goes back to ordered writes.
    flush();
    m_buffer.redrawLine = PrintThread::kEveryLine;
}

int PrintStream::Buffer::sync() {
    std::string text = str();
    // An empty flush hands nothing over, so repeated flushes do not queue empty pieces.
    if (text.empty()) return 0;
    // The buffer is emptied before the text is handed over, so the next flush starts from nothing.
    str(std::string());
    if (redrawLine == PrintThread::kEveryLine) {
        m_printer.Write(m_target, std::move(text));
    } else {
        m_printer.Redraw(m_target, std::move(text), redrawLine);
    }
    return 0;
}
