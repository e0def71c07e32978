// UpdatePass: one whole update of the box it is given, from Open to the last
// Close - the microcontroller (loader, then main program), the FPGA image,
// the SPIROM image and the release number, with the status texts and pauses
// between them. It knows no window: it reports everything to an
// IUpdatePassObserver (UpdatePassObserver.h) on the thread that runs it.
//
// The dialog's worker and the single-box command line both run a pass on the
// first box of the bus with RunPassOnFirstBox; the several-box modes
// (app/fleet) run one UpdatePass per box. What a pass does beyond the update
// itself is chosen per pass by its UpdatePassOptions: no setting is shared by
// the passes of a process.
#pragma once

#include <atomic>
#include <memory>

#include "app/pass/UpdatePassObserver.h"
#include "device/BoxWaitObserver.h"
#include "device/Device.h"
#include "device/DeviceList.h"
#include "device/IDeviceUpdateCB.h"
#include "device/ReleaseNumber.h"

// What a pass does beyond the update itself. Everything off (the default) is
// the dialog's and the single-box command line's pass, which sends exactly
// the update's requests.
struct UpdatePassOptions {
    // --recover: a box found running its loader (an earlier update was cut
    // off after the loader was started) gets its main program through that
    // loader, and the pass goes on with the other stages. Off: it is refused.
    bool recoverLoader = false;
    // After the box opened, before the first request that changes it: asks
    // VER and, when the box runs its main program (a version of 5000 or more),
    // reads the release number (IICR), and tells the observer both. A box
    // found running its loader (recoverLoader) is read once its new main
    // program answers, before the FPGA stage.
    bool readReleaseFirst = false;
    // With readReleaseFirst: a box whose release number read equals this
    // build's and whose main program (VER) is this build's as well is closed
    // and the pass ends as up to date, having changed nothing.
    bool skipWhenUpToDate = false;
    // With readReleaseFirst: a box whose release number read equals this
    // build's gets the mark of an update under way (CDevice::MarkUpdateUnfinished)
    // as its first change, so that a pass failing in a later stage leaves it
    // not reading as up to date. A mark not read back ends the pass there
    // (StageFailed, PassStage::UpdateMark), the box otherwise unchanged.
    bool markUnfinished = false;
    // Looked at just before the first request that changes the box: raised,
    // the pass closes the box at once and ends as stopped, having changed
    // nothing. Null: never. Not owned; outlives the pass.
    const std::atomic<bool>* stopBeforeChanges = nullptr;
};

class UpdatePass final : private IDeviceUpdateCB, private IBoxWaitObserver {
public:
    // `box` is not open yet. Both must outlive the pass.
    UpdatePass(CDevice& box, IUpdatePassObserver& observer, const UpdatePassOptions& options = {})
        : m_box(box), m_observer(observer), m_options(options) {}
    UpdatePass(const UpdatePass&) = delete;
    UpdatePass& operator=(const UpdatePass&) = delete;

    // Opens the box, runs every stage, closes it, and tells the observer the
    // outcome (which it also returns). A box that does not open is left as
    // it is (not closed). Each image is looked up just before its stage.
    PassOutcome Run();

private:
    // What the pass read of the box before its changes (readReleaseFirst).
    struct BoxBefore {
        bool versionRead = false;
        uint32_t version = 0;
        bool releaseRead = false;
        BoxRelease release;
    };

    PassOutcome RunStages();                         // from Open to the last stage's return
    PassOutcome ChangeBox(BoxBefore before);         // the mark and the stages, from "Updating uCOM." on
    PassOutcome StageFailed(PassStage stage) const;  // with the box's failure record
    bool WriteReleaseStep();                         // the last stage: write, read back, show the release
    void ReadRelease(BoxBefore& before);             // IICR, told to the observer
    // Marks the box when its release number read is this build's; false: the mark was not read back.
    bool MarkWhenThisRelease(const BoxBefore& before);

    void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) override;
    void OnBlockRetry(int32_t stage, const BoxFailure& why) override;
    void OnBoxWaitStarted() override { m_observer.OnBoxWaitStarted(); }
    void OnBoxWaitEnded(bool back) override { m_observer.OnBoxWaitEnded(back); }
    void OnVersionAnswer(uint32_t version) override { m_observer.OnVersionAnswer(version); }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override { m_observer.OnBoxWaitProgress(progress); }

    CDevice& m_box;
    IUpdatePassObserver& m_observer;
    const UpdatePassOptions m_options;
};

// The box of a single-box pass: enumerates `boxes` and returns its first
// entry, not opened. None present: shows "Device not detected.", pauses, tells
// the observer the outcome, and returns null.
std::shared_ptr<CDevice> ChooseBox(CDeviceList& boxes, IUpdatePassObserver& observer);

// The up-to-date rule (UpdatePassOptions::skipWhenUpToDate, --status): a box
// holds this build when its release number is this build's and it runs this
// build's main program. The release number is written last, so a box that
// holds it but runs another main program (or its loader) was changed since.
bool HoldsThisBuild(uint32_t mainVersion, const ReleaseNumber& release);

// "Device not detected." and the pause after it: a pass that found no usable box.
void ShowNoUsableBox(IUpdatePassObserver& observer);

// One pass as the dialog and the single-box command line run it: tells the
// observer the start, chooses the box, makes it `current` (replacing the
// previous one; a pass that finds none leaves `current` as it was), runs an
// UpdatePass with `options` on it, and tells the end.
PassOutcome RunPassOnFirstBox(CDeviceList& boxes, std::shared_ptr<CDevice>& current, IUpdatePassObserver& observer,
                              const UpdatePassOptions& options = {});
