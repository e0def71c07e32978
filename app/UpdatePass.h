// UpdatePass: one whole update of the box it is given, from Open to the last
// Close - the microcontroller (loader, then main program), the FPGA image,
// the SPIROM image and the release number, with the status texts and pauses
// between them. It knows no window: it reports everything to an
// IUpdatePassObserver (UpdatePassObserver.h) on the thread that runs it.
//
// The dialog's worker and the command line both run a pass on the first box
// of the bus with RunPassOnFirstBox; a front end that drives several boxes
// runs one UpdatePass per box.
#pragma once

#include <atomic>
#include <memory>

#include "app/UpdatePassObserver.h"
#include "device/BoxWaitObserver.h"
#include "device/Device.h"
#include "device/DeviceList.h"
#include "device/IDeviceUpdateCB.h"

class UpdatePass final : private IDeviceUpdateCB, private IBoxWaitObserver {
public:
    // `box` is not open yet. Both must outlive the pass.
    UpdatePass(CDevice& box, IUpdatePassObserver& observer) : m_box(box), m_observer(observer) {}
    UpdatePass(const UpdatePass&) = delete;
    UpdatePass& operator=(const UpdatePass&) = delete;

    // Opens the box, runs every stage, closes it, and tells the observer the
    // outcome (which it also returns). A box that does not open is left as
    // it is (not closed). Each image is looked up just before its stage.
    PassOutcome Run();

    // Reads the release number (IICR) after the box opened, before the first
    // request that changes it, and tells the observer. Off by default: the
    // single-box pass sends nothing more than the update needs.
    void ReadReleaseFirst(bool read) { m_readReleaseFirst = read; }
    // Looked at just before the first request that changes the box: raised,
    // the pass closes the box and ends as not opened, having changed nothing.
    // Null (the default): never. Not owned.
    void StopBeforeChanges(const std::atomic<bool>* stop) { m_stopBeforeChanges = stop; }
    // With ReadReleaseFirst: a box whose release number read equals this
    // build's asks VER too, and when its main program is this build's as
    // well the pass closes it and ends as up to date, having changed nothing.
    // Off by default: the single-box pass always updates.
    void SkipWhenUpToDate(bool skip) { m_skipWhenUpToDate = skip; }

private:
    PassOutcome RunStages();                           // from Open to the last stage's return
    PassOutcome ChangeBox();                           // the stages, from "Updating uCOM." on
    bool WriteReleaseStep();                           // the last stage: write, read back, show the release
    bool HoldsThisRelease(const BoxRelease& release);  // and asks VER when the number matches

    void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) override;
    void OnBoxWaitStarted() override { m_observer.OnBoxWaitStarted(); }
    void OnBoxWaitEnded(bool back) override { m_observer.OnBoxWaitEnded(back); }
    void OnVersionAnswer(uint32_t version) override { m_observer.OnVersionAnswer(version); }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override { m_observer.OnBoxWaitProgress(progress); }

    CDevice& m_box;
    IUpdatePassObserver& m_observer;
    bool m_readReleaseFirst = false;
    const std::atomic<bool>* m_stopBeforeChanges = nullptr;
    bool m_skipWhenUpToDate = false;
};

// The box of a single-box pass: enumerates `boxes` and returns its first
// entry, not opened. None present: shows "Device not detected.", pauses, tells
// the observer the outcome, and returns null.
std::shared_ptr<CDevice> ChooseBox(CDeviceList& boxes, IUpdatePassObserver& observer);

// "Device not detected." and the pause after it: a pass that found no usable box.
void ShowNoUsableBox(IUpdatePassObserver& observer);

// One pass as the dialog and the single-box command line run it: tells the
// observer the start, chooses the box, makes it `current` (replacing the
// previous one; a pass that finds none leaves `current` as it was), runs an
// UpdatePass on it, and tells the end.
PassOutcome RunPassOnFirstBox(CDeviceList& boxes, std::shared_ptr<CDevice>& current, IUpdatePassObserver& observer);
