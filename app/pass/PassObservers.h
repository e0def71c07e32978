// Several observers of one pass as one: each report goes to each of them, in
// the order they were added, on the pass's thread.
#pragma once

#include <vector>

#include "app/pass/UpdatePassObserver.h"

// Forwards each report to every added observer in the order they were added. Duplicates are not
// filtered, so an observer added twice gets each report twice. The vector has no lock, so Add and
// the reports must not run at the same time.
class PassObservers final : public IUpdatePassObserver {
public:
    // Not owned; null is skipped.
    void Add(IUpdatePassObserver* observer) {
        // Null pointers are dropped here, so the forwarding loops need no check.
        if (observer != nullptr) m_observers.push_back(observer);
    }

    void OnPassStarted() override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnPassStarted();
    }
    void OnPassEnded() override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnPassEnded();
    }
    void OnStatusText(const CString& text) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnStatusText(text);
    }
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnStageProgress(stage, state, value);
    }
    void OnBlockRetried(PassStage stage, const BoxFailure& why) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnBlockRetried(stage, why);
    }
    void OnBoxWaitStarted() override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnBoxWaitStarted();
    }
    void OnBoxWaitEnded(bool back) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnBoxWaitEnded(back);
    }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnBoxWaitProgress(progress);
    }
    void OnChangesStarting() override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnChangesStarting();
    }
    void OnChangesEnded() override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnChangesEnded();
    }
    void OnVersionAnswer(uint32_t version) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnVersionAnswer(version);
    }
    // The release pointer is passed on as received, so every observer sees the same object.
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnReleaseNumber(beforeChanges, release);
    }
    // An earlier observer finishes its handling of the outcome before a later one receives it.
    void OnPassOutcome(const PassOutcome& outcome) override {
        for (IUpdatePassObserver* observer : m_observers) observer->OnPassOutcome(outcome);
    }

private:
    // Raw pointers, not owned: each observer must outlive the last report sent through this
    // object.
    std::vector<IUpdatePassObserver*> m_observers;
};
