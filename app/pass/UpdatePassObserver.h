// What one update pass tells whoever runs it: every status text, each
// stage's progress with its stage, the waits for the box, the window in
// which requests change the box, and the outcome. The dialog turns these
// into its three user messages; the terminal prints them; the sleep guard
// and the stop-signal window hang on them.
//
// Every call comes on the thread that runs the pass (the worker), in the
// order the pass makes them:
//   OnPassStarted
//   OnStatusText / OnStageProgress (OnBlockRetried) / OnBoxWaitStarted, OnBoxWaitProgress ...,
//     OnBoxWaitEnded ...
//   OnChangesStarting ... OnChangesEnded   (only when the box was opened)
//   OnPassOutcome
//   OnPassEnded
#pragma once

#include <cstdint>

#include "device/BoxFailure.h"
#include "device/BoxWaitObserver.h"
#include "platform/Text.h"

// The stages of a pass. The first three are the stages of IDeviceUpdateCB.
enum class PassStage : int32_t {
    Mcu = 1,
    Fpga = 2,
    SpiRom = 3,
    ReleaseNo = 4,
    UpdateMark = 5,  // the mark of an update under way, before the first stage (UpdatePassOptions::markUnfinished)
};

struct PassOutcome {
    enum class Kind {
        Succeeded,
        NotOpened,    // "Device not detected."; see notOpened
        StageFailed,  // see failedStage
        UpToDate,     // the box already held this release: left as it was (UpdatePassOptions::skipWhenUpToDate)
        Stopped,  // a stop came before the first change: closed, left as it was (UpdatePassOptions::stopBeforeChanges)
    };
    enum class NotOpenedReason {
        NoBox,       // no target box on the bus
        OpenFailed,  // the first box was found but did not open (the device log says why)
    };

    Kind kind = Kind::NotOpened;
    NotOpenedReason notOpened = NotOpenedReason::NoBox;  // meaningful for NotOpened
    PassStage failedStage = PassStage::Mcu;              // meaningful for StageFailed
    // StageFailed: why, as the box's failure record had it when the stage
    // failed (Kind::None: nothing recorded). Not part of the comparison.
    BoxFailure failure;

    static PassOutcome Succeeded() { return {Kind::Succeeded, NotOpenedReason::NoBox, PassStage::Mcu, {}}; }
    static PassOutcome NotOpened(NotOpenedReason reason) { return {Kind::NotOpened, reason, PassStage::Mcu, {}}; }
    static PassOutcome StageFailed(PassStage stage, const BoxFailure& why = {}) {
        return {Kind::StageFailed, NotOpenedReason::NoBox, stage, why};
    }
    static PassOutcome UpToDate() { return {Kind::UpToDate, NotOpenedReason::NoBox, PassStage::Mcu, {}}; }
    static PassOutcome Stopped() { return {Kind::Stopped, NotOpenedReason::NoBox, PassStage::Mcu, {}}; }

    // The result and where it ended, not the failure's details.
    bool operator==(const PassOutcome& other) const {
        return kind == other.kind && notOpened == other.notOpened && failedStage == other.failedStage;
    }
};

// The release number held by the box (IICR), as read.
struct BoxRelease {
    uint8_t target = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
};

class IUpdatePassObserver {
public:
    // The pass begins (before the bus is looked at) and has ended (after its
    // outcome). Once each per pass.
    virtual void OnPassStarted() {}
    virtual void OnPassEnded() {}

    // A status text, in the order shown ("Device detected.", "Updating uCOM." ...).
    virtual void OnStatusText(const CString& text) { (void)text; }

    // Progress of a stage, as IDeviceUpdateCB says it: state 0 started
    // (value = total bytes), 1 running (bytes so far), 2 ended (0 success, 1 failure).
    virtual void OnStageProgress(PassStage stage, int32_t state, int32_t value) {
        (void)stage, (void)state, (void)value;
    }

    // A flash block failed (`why`: device/BoxFailure.h, with its block and
    // attempt) and is written again; between the stage's progress reports.
    virtual void OnBlockRetried(PassStage stage, const BoxFailure& why) { (void)stage, (void)why; }

    // The box restarts and is waited for (the pause and WaitReopen together).
    virtual void OnBoxWaitStarted() {}
    virtual void OnBoxWaitEnded(bool back) { (void)back; }
    // Between those two: each part of the wait (the pause, then the return
    // as loader or main program) with its time so far and its bound, as the
    // box reports it (device/BoxWaitObserver.h).
    virtual void OnBoxWaitProgress(const BoxWaitProgress& progress) { (void)progress; }

    // From just before the first stage's first request to just after the
    // last stage has returned: the only part of a pass in which the box is
    // changed. Both come, or neither (the box did not open).
    virtual void OnChangesStarting() {}
    virtual void OnChangesEnded() {}

    // Each VER answer of the box during the pass: the version of the program
    // it runs then (the main program, or its loader).
    virtual void OnVersionAnswer(uint32_t version) { (void)version; }

    // The release number: as the box held it before the pass (`beforeChanges`;
    // only a pass asked to, UpdatePassOptions::readReleaseFirst: read before
    // the first request that changes the box, or for a box found running its
    // loader once its new main program answers), and read back by the release
    // step after a successful write. `release` null: the read before found no
    // answer.
    virtual void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) { (void)beforeChanges, (void)release; }

    // The pass's result, once, before OnPassEnded.
    virtual void OnPassOutcome(const PassOutcome& outcome) { (void)outcome; }

protected:
    ~IUpdatePassObserver() = default;
};
