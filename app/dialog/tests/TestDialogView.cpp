#include "app/dialog/tests/TestDialogView.h"

// onPost runs before the message is queued and afterPost after the lock is released, so a hook can
// hold the posting thread without keeping the mutex that the pumping thread needs.
void TestDialogView::PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (onPost) onPost(message, wParam, lParam);
    const uint64_t now = m_clock.ElapsedMs();
    {
        std::lock_guard<std::mutex> lock(m_clock.Mutex());
        m_queue.push_back(Posted{now, message, wParam, lParam});
        m_posts.push_back(Posted{now, message, wParam, lParam});
        // Wakes a HandleOne or PumpUntilNextIs that is blocked waiting for the queue to fill.
        m_clock.NotifyAll();
    }
    if (afterPost) afterPost(message, wParam, lParam);
}

void TestDialogView::OnStatusText(const CString& text) {
    const uint64_t now = m_clock.ElapsedMs();
    std::lock_guard<std::mutex> lock(m_clock.Mutex());
    m_texts.push_back(Text{now, text});
}

// Pops one message under the lock and hands it to the dialog outside the lock, so the worker can
// keep posting meanwhile; returns false only when it does not wait and the queue is empty.
bool TestDialogView::HandleOne(CRUpdate2Dlg& dialog, bool wait) {
    Posted posted{};
    {
        std::unique_lock<std::mutex> lock(m_clock.Mutex());
        if (wait) {
            const std::function<bool()> ready = [this] { return !m_queue.empty(); };
            m_clock.Wait(lock, ready, platform::kInfinite);
        }
        if (m_queue.empty()) return false;
        posted = m_queue.front();
        m_queue.pop_front();
    }
    dialog.HandlePostedMessage(posted.message, posted.wParam, posted.lParam);
    // Only the succeeded and failed states count as final; the busy state does not.
    if (posted.message == WM_UPDATE_STATE &&
        (posted.wParam == UPDATE_STATE_SUCCEEDED || posted.wParam == UPDATE_STATE_FAILED)) {
        m_finalHandled = true;
    }
    return true;
}

void TestDialogView::PumpUntil(CRUpdate2Dlg& dialog, const std::function<bool()>& done) {
    while (!done()) HandleOne(dialog, true);
}

// Clears the flag first, so a final state handled by an earlier pump cannot end this one at once.
void TestDialogView::PumpUntilFinalState(CRUpdate2Dlg& dialog) {
    m_finalHandled = false;
    PumpUntil(dialog, [this] { return m_finalHandled; });
}

// Peeks under the lock and returns with the matching message still queued and unhandled; any other
// message at the front is handled without waiting.
void TestDialogView::PumpUntilNextIs(CRUpdate2Dlg& dialog, UINT message, WPARAM wParam) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_clock.Mutex());
            const std::function<bool()> ready = [this] { return !m_queue.empty(); };
            m_clock.Wait(lock, ready, platform::kInfinite);
            if (m_queue.front().message == message && m_queue.front().wParam == wParam) return;
        }
        HandleOne(dialog, false);
    }
}

// Handles only what is already queued and never blocks.
void TestDialogView::PumpPending(CRUpdate2Dlg& dialog) {
    while (HandleOne(dialog, false)) {}
}

std::vector<TestDialogView::Posted> TestDialogView::Posts() {
    std::lock_guard<std::mutex> lock(m_clock.Mutex());
    return m_posts;
}

std::vector<TestDialogView::Text> TestDialogView::HandedOver() {
    std::lock_guard<std::mutex> lock(m_clock.Mutex());
    return m_texts;
}

// Filters the state messages out of the full post history, in the order they were posted.
std::vector<WPARAM> TestDialogView::States() {
    std::vector<WPARAM> states;
    for (const Posted& posted : Posts()) {
        if (posted.message == WM_UPDATE_STATE) states.push_back(posted.wParam);
    }
    return states;
}

void TestDialogView::SetStatusText(const CString& text) {
    status = text;
    shownTexts.push_back(text);
}

void TestDialogView::SetProgressRange(int32_t lower, int32_t upper) {
    rangeLower = lower;
    rangeUpper = upper;
    calls.push_back("SetProgressRange(" + std::to_string(lower) + "," + std::to_string(upper) + ")");
}

void TestDialogView::SetProgressPos(int32_t pos) {
    position = pos;
    calls.push_back("SetProgressPos(" + std::to_string(pos) + ")");
}

void TestDialogView::EnableUpdate(bool enable) {
    updateEnabled = enable;
    calls.push_back(std::string("EnableUpdate(") + (enable ? "1" : "0") + ")");
}

void TestDialogView::EnableClose(bool enable) {
    closeEnabled = enable;
    calls.push_back(std::string("EnableClose(") + (enable ? "1" : "0") + ")");
}

void TestDialogView::ShowWaitCursor(bool wait) {
    waitCursor = wait;
    calls.push_back(std::string("ShowWaitCursor(") + (wait ? "1" : "0") + ")");
}

void TestDialogView::EndDialog(int result) {
    endResult = result;
    calls.push_back("EndDialog(" + std::to_string(result) + ")");
}
