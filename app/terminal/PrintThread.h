// The one thread that writes a terminal mode's output to its streams. The
// threads that drive boxes hand it their text and go on at once: a stream that
// stops taking text (a console whose output is paused, a pipe whose reader
// stopped) holds up this thread only, never a pass, whose box would time out.
//
// Text is written in the order it was handed, except that a redraw of a line
// in place handed as such (a stage's bar, a table row's bytes and percent) is
// replaced by a newer redraw of the same line while it waits: a stalled stream
// then holds at most one redraw per line between two pieces that are kept
// (status texts, lines), and the user sees the newest state.
//
// Any thread may hand text; the printer never waits on the clock, only for
// text (a plain condition variable), so it takes no part in the virtual clock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

class PrintThread {
public:
    // A piece that may move every line (a table erased and drawn anew, a
    // line above it): no redraw handed before it is replaced after it.
    static constexpr size_t kEveryLine = SIZE_MAX;

    // Starts the thread. Where no thread can be started, text is written on
    // the thread that hands it, as it comes.
    PrintThread();
    // Finish().
    ~PrintThread();
    PrintThread(const PrintThread&) = delete;
    PrintThread& operator=(const PrintThread&) = delete;

    // `text` for `stream`, after everything handed before. `line`: the screen
    // line it changes (a redraw of that line handed before it is kept).
    void Write(std::ostream& stream, std::string text, size_t line = kEveryLine);
    // `text` redraws `line` in place: it replaces the line's last redraw when
    // that is not yet written and nothing else for the line came after it.
    void Redraw(std::ostream& stream, std::string text, size_t line);
    // Waits until everything handed so far is written: as long as the streams
    // take.
    void Drain();
    // Writes everything handed and ends the thread; text handed later is
    // written on the thread that hands it.
    void Finish();

    // The pieces handed and not yet taken by the printer.
    size_t Waiting();

    // True on a printer's own thread: the one thread that may wait on a stream.
    static bool OnPrinterThread();

private:
    struct Piece {
        std::ostream* stream;
        std::string text;
    };
    void Print();  // the thread's body

    std::mutex m_lock;
    std::condition_variable m_handed;      // a piece came, or Finish
    std::condition_variable m_wrote;       // a piece was written
    std::deque<Piece> m_pieces;            // handed, not yet taken by the printer
    uint64_t m_taken = 0;                  // pieces the printer took: the number of m_pieces.front()
    uint64_t m_written = 0;                // pieces written
    std::map<size_t, uint64_t> m_redraws;  // line -> the number of its last redraw, while replaceable
    bool m_running = false;                // the thread takes the pieces
    bool m_finishing = false;
    std::thread m_thread;
};

// An output stream whose text goes to `target` through a PrintThread: each
// flush hands what was written since as one piece (so a line written with a
// flush at its end stays whole). For one thread at a time, as an ostream is.
class PrintStream final : public std::ostream {
public:
    PrintStream(PrintThread& printer, std::ostream& target);
    // Hands what is left.
    ~PrintStream() override;
    PrintStream(const PrintStream&) = delete;
    PrintStream& operator=(const PrintStream&) = delete;

    // Until EndRedraw, each flush redraws `line` in place (PrintThread::Redraw).
    void BeginRedraw(size_t line);
    void EndRedraw();

private:
    class Buffer final : public std::stringbuf {
    public:
        Buffer(PrintThread& printer, std::ostream& target) : m_printer(printer), m_target(target) {}
        int sync() override;
        size_t redrawLine = PrintThread::kEveryLine;  // kEveryLine: no redraw, pieces are written in order

    private:
        PrintThread& m_printer;
        std::ostream& m_target;
    };
    Buffer m_buffer;
};
