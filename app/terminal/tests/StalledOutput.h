// An output stream that takes no text until the test releases it, as a
// console whose output is paused or a pipe whose reader stopped: a printer
// thread (PrintThread.h) that writes to it waits there. A write from any other
// thread (a pass's) is counted and let through, so that it shows as a failure
// instead of a test that never ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "app/terminal/PrintThread.h"

class StalledOutput {
public:
    StalledOutput() : m_stream(&m_buffer) {}

    std::ostream& Stream() { return m_stream; }
    // From now on the stream takes text.
    void Release() { m_buffer.Release(); }
    // Blocks until the printer waits in the stream (an event, not a time).
    void WaitUntilPrinterWaits() { m_buffer.WaitUntilPrinterWaits(); }

    // Everything the stream took, in order.
    std::string Text() const { return m_buffer.Text(); }
    // Writes that came from another thread than a printer's.
    size_t WritesOffThePrinter() const { return m_buffer.WritesOffThePrinter(); }

private:
    class Buffer final : public std::streambuf {
    public:
        void Release() {
            std::lock_guard<std::mutex> lock(m_lock);
            m_released = true;
            m_change.notify_all();
        }
        void WaitUntilPrinterWaits() {
            std::unique_lock<std::mutex> lock(m_lock);
            m_change.wait(lock, [this] { return m_printerWaits; });
        }
        std::string Text() const {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_text;
        }
        size_t WritesOffThePrinter() const {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_offThePrinter;
        }

    protected:
        std::streamsize xsputn(const char* text, std::streamsize count) override {
            Take(std::string(text, static_cast<size_t>(count)));
            return count;
        }
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            Take(std::string(1, traits_type::to_char_type(c)));
            return c;
        }

    private:
        void Take(const std::string& text) {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!PrintThread::OnPrinterThread()) {
                ++m_offThePrinter;
            } else if (!m_released) {
                m_printerWaits = true;
                m_change.notify_all();
                m_change.wait(lock, [this] { return m_released; });
            }
            m_text += text;
        }

        mutable std::mutex m_lock;
        std::condition_variable m_change;
        bool m_released = false;
        bool m_printerWaits = false;
        size_t m_offThePrinter = 0;
        std::string m_text;
    };

    Buffer m_buffer;
    std::ostream m_stream;
};
