#include "app/pass/UpdatePass.h"

#include "app/pass/StatusTexts.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "transfer/UpdateImage.h"

namespace {

constexpr uint32_t kPauseAfterDetectMs = 500;  // taken twice
constexpr uint32_t kPauseBeforeEndMs = 500;    // before "Update succeeded." and after an error text
constexpr uint32_t kPauseNoDeviceMs = 800;

const wchar_t* ErrorTextOf(PassStage stage) {
    switch (stage) {
        case PassStage::Mcu:
            return status_text::kErrorMcu;
        case PassStage::Fpga:
            return status_text::kErrorFpga;
        case PassStage::SpiRom:
            return status_text::kErrorSpiRom;
        case PassStage::UpdateMark:
            return status_text::kErrorUpdateMark;
        case PassStage::ReleaseNo:
            break;
    }
    return status_text::kErrorReleaseNo;
}

// The box tells the pass of its restarts only while the pass runs.
class ScopedWaitObserver {
public:
    ScopedWaitObserver(CDevice& box, IBoxWaitObserver* observer) : m_box(box) { m_box.SetWaitObserver(observer); }
    ~ScopedWaitObserver() { m_box.SetWaitObserver(nullptr); }
    ScopedWaitObserver(const ScopedWaitObserver&) = delete;
    ScopedWaitObserver& operator=(const ScopedWaitObserver&) = delete;

private:
    CDevice& m_box;
};

bool ReadsAs(const BoxRelease& read, const ReleaseNumber& release) {
    return read.target == release.target && read.major == release.major && read.minor == release.minor &&
           read.patch == release.patch;
}

}  // namespace

void ShowNoUsableBox(IUpdatePassObserver& observer) {
    observer.OnStatusText(status_text::kDeviceNotDetected);
    platform::Sleep(kPauseNoDeviceMs);
}

std::shared_ptr<CDevice> ChooseBox(CDeviceList& boxes, IUpdatePassObserver& observer) {
    boxes.Enumerate();
    if (boxes.GetCount() > 0) return boxes.GetAt(0);
    ShowNoUsableBox(observer);
    observer.OnPassOutcome(PassOutcome::NotOpened(PassOutcome::NotOpenedReason::NoBox));
    return nullptr;
}

PassOutcome RunPassOnFirstBox(CDeviceList& boxes, std::shared_ptr<CDevice>& current, IUpdatePassObserver& observer,
                              const UpdatePassOptions& options) {
    observer.OnPassStarted();
    PassOutcome outcome = PassOutcome::NotOpened(PassOutcome::NotOpenedReason::NoBox);
    if (std::shared_ptr<CDevice> box = ChooseBox(boxes, observer)) {
        // The previous current device is released here, and destroyed when
        // the caller held the last reference to it.
        current = std::move(box);
        outcome = UpdatePass(*current, observer, options).Run();
    }
    observer.OnPassEnded();
    return outcome;
}

PassOutcome UpdatePass::Run() {
    const ScopedWaitObserver waits(m_box, this);
    PassOutcome outcome = RunStages();
    if (outcome.kind == PassOutcome::Kind::Succeeded) {
        platform::Sleep(kPauseBeforeEndMs);
        m_observer.OnStatusText(status_text::kSucceeded);
        m_box.Close();
    } else if (outcome.kind == PassOutcome::Kind::StageFailed) {
        m_observer.OnStatusText(ErrorTextOf(outcome.failedStage));
        platform::Sleep(kPauseBeforeEndMs);
        m_box.Close();
    } else if (outcome.kind == PassOutcome::Kind::UpToDate || outcome.kind == PassOutcome::Kind::Stopped) {
        // Closed already, nothing changed: no text of its own.
    } else {
        // Not opened: the box stays as it is, its log holding the reason.
        ShowNoUsableBox(m_observer);
    }
    m_observer.OnPassOutcome(outcome);
    return outcome;
}

PassOutcome UpdatePass::RunStages() {
    if (m_box.Open() < 0) return PassOutcome::NotOpened(PassOutcome::NotOpenedReason::OpenFailed);
    m_observer.OnStatusText(status_text::kDeviceDetected);
    platform::Sleep(kPauseAfterDetectMs);
    platform::Sleep(kPauseAfterDetectMs);
    BoxBefore before;
    if (m_options.readReleaseFirst) {
        // VER first: a box running its loader serves only VER and LOAD, and
        // is not asked IICR.
        before.versionRead = m_box.ReadVersion(before.version);
        if (before.versionRead && static_cast<int32_t>(before.version) >= LoaderVersionLimit) ReadRelease(before);
        const ReleaseNumber held{before.release.target, before.release.major, before.release.minor,
                                 before.release.patch};
        if (m_options.skipWhenUpToDate && before.releaseRead && before.versionRead &&
            HoldsThisBuild(before.version, held)) {
            m_box.Close();
            return PassOutcome::UpToDate();
        }
    }
    if (m_options.stopBeforeChanges != nullptr && m_options.stopBeforeChanges->load()) {
        m_box.Close();
        return PassOutcome::Stopped();
    }

    // Every request that changes the box is made by the mark and the stages;
    // the window spans them whole (UpdateMcu asks the version first,
    // WriteReleaseNo reads the number back last).
    m_observer.OnChangesStarting();
    const PassOutcome outcome = ChangeBox(before);
    m_observer.OnChangesEnded();
    return outcome;
}

PassOutcome UpdatePass::StageFailed(PassStage stage) const {
    return PassOutcome::StageFailed(stage, m_box.GetFailure());
}

// Each stage starts with an empty failure record: what a stage failed of is
// its own, never a remark left by what came before.
PassOutcome UpdatePass::ChangeBox(BoxBefore before) {
    m_box.ClearFailure();
    if (!MarkWhenThisRelease(before)) return StageFailed(PassStage::UpdateMark);
    // A box found running its loader had no release number to read: it is
    // read, and marked, once its new main program answers.
    const bool foundInLoader = before.versionRead && static_cast<int32_t>(before.version) < LoaderVersionLimit;

    // Each image is emptied before its own lookup, so a missing one never
    // hands on the bytes of the stage before.
    UpdateImage image{};
    UpdateImage loader{};
    image = LoadUpdateImage(IDR_R4B_FIRMWARE);
    loader = LoadUpdateImage(IDR_R4B_LOADER);
    m_observer.OnStatusText(status_text::kUpdatingMcu);
    const CDevice::LoaderAtStart loaderAtStart =
        m_options.recoverLoader ? CDevice::LoaderAtStart::Recover : CDevice::LoaderAtStart::Refuse;
    m_box.ClearFailure();
    if (!m_box.UpdateMcu(image, loader, this, loaderAtStart)) return StageFailed(PassStage::Mcu);
    if (m_options.readReleaseFirst && foundInLoader) {
        ReadRelease(before);
        m_box.ClearFailure();
        if (!MarkWhenThisRelease(before)) return StageFailed(PassStage::UpdateMark);
    }

    image = UpdateImage{};
    image = LoadUpdateImage(IDR_R4B_FPGA);
    m_observer.OnStatusText(status_text::kUpdatingFpga);
    m_box.ClearFailure();
    if (!m_box.UpdateFpga(image, this)) return StageFailed(PassStage::Fpga);

    image = UpdateImage{};
    image = LoadUpdateImage(IDR_R4B_SPIROM);
    m_observer.OnStatusText(status_text::kUpdatingSpiRom);
    m_box.ClearFailure();
    if (!m_box.UpdateSpiRom(image, this)) return StageFailed(PassStage::SpiRom);

    m_observer.OnStatusText(status_text::kWritingReleaseNo);
    m_box.ClearFailure();
    if (!WriteReleaseStep()) return StageFailed(PassStage::ReleaseNo);
    return PassOutcome::Succeeded();
}

bool UpdatePass::WriteReleaseStep() {
    if (!m_box.WriteReleaseNo()) return false;
    // The write succeeds only when the number read back is the one written.
    const BoxRelease readBack{kReleaseTarget, kReleaseMajor, kReleaseMinor, kReleasePatch};
    m_observer.OnReleaseNumber(false, &readBack);
    m_observer.OnStatusText(platform::Format(status_text::kReleaseFormat, kReleaseMajor, kReleaseMinor, kReleasePatch));
    return true;
}

void UpdatePass::ReadRelease(BoxBefore& before) {
    before.releaseRead = m_box.ReadReleaseNo(&before.release.target, &before.release.major, &before.release.minor,
                                             &before.release.patch);
    m_observer.OnReleaseNumber(true, before.releaseRead ? &before.release : nullptr);
}

bool HoldsThisBuild(uint32_t mainVersion, const ReleaseNumber& release) {
    const UpdateImage mainProgram = LoadUpdateImage(IDR_R4B_FIRMWARE);
    return release == kThisRelease && mainProgram.size >= MinImageSize && mainVersion == ImageVersion(mainProgram);
}

bool UpdatePass::MarkWhenThisRelease(const BoxBefore& before) {
    if (!m_options.markUnfinished || !before.releaseRead || !ReadsAs(before.release, kThisRelease)) return true;
    return m_box.MarkUpdateUnfinished();
}

void UpdatePass::OnUpdateProgress(int32_t stage, int32_t state, int32_t value) {
    m_observer.OnStageProgress(static_cast<PassStage>(stage), state, value);
}

void UpdatePass::OnBlockRetry(int32_t stage, const BoxFailure& why) {
    m_observer.OnBlockRetried(static_cast<PassStage>(stage), why);
}
