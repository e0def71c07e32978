// The fixture of the pass and dialog-logic tests: the virtual clock, the
// simulated bus, small images, a fresh current directory, the test view and
// the dialog (created by the test).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialog/UpdateDialog.h"
#include "app/dialog/tests/TestDialogView.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

class PassFixture : public ::testing::Test {
protected:
    static constexpr const char* kLogFile = "ZEMKRUpdate-SIM0001.log";

    sim::SimBox& AddBox(const std::wstring& serial = L"SIM0001") {
        sim::BoxConfig config;
        config.path = L"sim:1209:0001:" + serial;
        config.serialNumber = serial;
        config.mainVersion = 5009;
        return bus->AddBox(config);
    }
    void CreateDialog(CRUpdate2Dlg::WorkerStarter starter = {}) {
        dialog = std::make_unique<CRUpdate2Dlg>(view, view, std::move(starter));
        dialog->SetPassObserver(&view);
        dialog->OnInitDialog();
    }
    // Presses Update; returns the virtual time of the press.
    uint64_t PressUpdate() {
        const uint64_t now = clock->ElapsedMs();
        dialog->OnBnClickedUpdate();
        return now;
    }
    // One whole pass: Update, then every message up to its final state.
    uint64_t RunPass() {
        const uint64_t pressed = PressUpdate();
        view.PumpUntilFinalState(*dialog);
        return pressed;
    }
    std::vector<CString> Texts() {
        std::vector<CString> texts;
        for (const TestDialogView::Text& text : view.HandedOver()) texts.push_back(text.text);
        return texts;
    }
    // Virtual time at which `text` was handed over (the last time), or -1.
    int64_t TimeOfText(const CString& text) {
        int64_t at = -1;
        for (const TestDialogView::Text& handed : view.HandedOver()) {
            if (handed.text == text) at = static_cast<int64_t>(handed.ms);
        }
        return at;
    }
    // Virtual time at which state `state` was posted (the last time), or -1.
    int64_t TimeOfState(WPARAM state) {
        int64_t at = -1;
        for (const TestDialogView::Posted& posted : view.Posts()) {
            if (posted.message == WM_UPDATE_STATE && posted.wParam == state) at = static_cast<int64_t>(posted.ms);
        }
        return at;
    }
    // Lets `ms` of virtual time pass on the UI thread.
    void Idle(uint32_t ms) { platform::Sleep(ms); }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    std::unique_ptr<TestImages> images = std::make_unique<TestImages>();
    TestDialogView view{*clock};
    std::unique_ptr<CRUpdate2Dlg> dialog;  // last: goes first, ending the worker
};
