#include "app/inspect/BoxStatus.h"

#include <memory>

#include "app/events/EventStream.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/ToolNames.h"
#include "app/pass/UpdatePass.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/OpenFailureReport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "device/ReleaseNumber.h"
#include "platform/Hid.h"
#include "platform/Text.h"
#include "transfer/UpdateImage.h"

namespace {

constexpr int kExitBoxNotRead = 1;  // the status of a failed stage

// The mark of an update under way that never reached its release step
// (several boxes at once mark a box before its first change).
constexpr const char* kUnfinishedText = "update left unfinished";

std::string ReleaseText(const ReleaseNumber& release) {
    return std::to_string(release.major) + "." + std::to_string(release.minor) + "." + std::to_string(release.patch) +
           " (target " + std::to_string(release.target) + ")";
}

std::string VersionText(uint32_t version) {
    const VersionParts parts = SplitVersion(version);
    return std::to_string(parts.major) + "." + std::to_string(parts.minor) + "." + std::to_string(parts.patch);
}

// Where a box that did not open is plugged in: a read handle (it takes no
// lock, sends nothing) tells which box the path names now. Empty when even
// that does not open.
std::wstring PortOfUnopenedBox(const CDevice& box) {
    platform::HidOpenResult probe =
        platform::CurrentHidBackend().OpenInterface(box.GetDevicePath(), platform::HidAccess::Read, {});
    if (!probe.handle) return {};
    probe.handle->Close();
    return probe.box.port;
}

// "1.0.1": the release this build brings.
std::string ThisReleaseText() {
    return std::to_string(kThisRelease.major) + "." + std::to_string(kThisRelease.minor) + "." +
           std::to_string(kThisRelease.patch);
}

// The header names what each column holds; the last column is this build's own.
std::string HeaderLine() { return "serial\tport\tprogram\tprogram version\trelease No.\tneeds " + ThisReleaseText(); }

struct StatusRow {
    std::string port = "-";
    std::string mode;
    std::string version = "-";
    std::string release = "-";
    std::string needs = "-";  // whether the box needs this build; "-": not known
    bool read = false;        // everything there was to read was read
};

StatusRow ReadStatus(CDevice& box, std::ostream& err) {
    StatusRow row;
    if (box.Open() < 0) {
        row.port = ShownOrDash(PortOfUnopenedBox(box));
        // Another instance updating the box is a state to show, not a failure.
        if (box.GetOpenFailure() == platform::HidOpenError::AnotherInstance) {
            row.mode = "busy";
            row.read = true;
            return row;
        }
        row.mode = "not opened";
        WriteOpenFailure(err, "The box " + ShownOrDash(box.GetSerialNumber()), box);
        return row;
    }
    WriteDeviceNotes(err, box);
    row.port = ShownOrDash(box.GetBoxIdentity().port);
    uint32_t version = 0;
    if (!box.ReadVersion(version)) {
        row.mode = "no answer";
    } else if (static_cast<int32_t>(version) < LoaderVersionLimit) {  // as the update decides it
        row.mode = "loader";
        row.version = VersionText(version);
        row.needs = "yes (it runs its loader)";
        row.read = true;
    } else {
        row.mode = "main program";
        row.version = VersionText(version);
        ReleaseNumber release;
        if (box.ReadReleaseNo(&release.target, &release.major, &release.minor, &release.patch)) {
            const bool unfinished = release == kUnfinishedUpdateMark;
            row.release = unfinished ? std::string(kUnfinishedText) : ReleaseText(release);
            if (unfinished) {
                row.needs = "yes (" + std::string(kUnfinishedText) + ")";
            } else {
                row.needs = HoldsThisBuild(version, release) ? "no (up to date)" : "yes";
            }
            row.read = true;
        } else {
            row.release = "no answer";
        }
    }
    box.Close();
    return row;
}

}  // namespace

int ShowBoxStatus(std::ostream& out, std::ostream& err, const std::string& selectedSerial, EventStream* events) {
    CDeviceList boxes(kTargetProductId, kToolLogName);
    boxes.Enumerate();
    if (boxes.GetCount() == 0) {
        err << NoBoxLine(selectedSerial) << '\n';
        return kExitDeviceNotDetected;
    }
    out << HeaderLine() << '\n' << std::flush;
    bool everyBoxRead = true;
    for (uint32_t i = 0; i < boxes.GetCount(); ++i) {
        const std::shared_ptr<CDevice> box = boxes.GetAt(i);
        const StatusRow row = ReadStatus(*box, err);
        everyBoxRead = everyBoxRead && row.read;
        if (events != nullptr) {
            auto field = [](const std::string& text) { return text == "-" ? std::string() : text; };
            events->Emit("box-status", EventBox{Shown(box->GetSerialNumber()), field(row.port)},
                         JsonFields()
                             .Text("program", row.mode)
                             .TextOrNull("programVersion", field(row.version))
                             .TextOrNull("release", field(row.release))
                             .TextOrNull("needs", field(row.needs))
                             .Bool("read", row.read));
        }
        out << ShownOrDash(box->GetSerialNumber()) << '\t' << row.port << '\t' << row.mode << '\t' << row.version
            << '\t' << row.release << '\t' << row.needs << '\n'
            << std::flush;
    }
    return everyBoxRead ? kExitSucceeded : kExitBoxNotRead;
}
