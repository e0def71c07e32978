// The microcontroller update: the loader, then the main program, each sent to
// the box with LOAD (code 14), each followed by the box leaving the bus and
// coming back in the next mode.
//
// One LOAD transfer uses one request buffer: it is zeroed once, and every step
// writes only its own fields. The box relies on what the steps leave behind:
// the end step still carries the last record's bytes 16..23, the run step the
// size and the CRC complement in bytes 8..15, and a short last record keeps
// the previous record's words past the end of the image.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/ReportFields.h"
#include "log/LogTexts.h"
#include "platform/Clock.h"
#include "transfer/Crc32.h"
#include "transfer/StageProgress.h"

using report::GetU32LE;
using report::PutU32LE;
using Fields = report::LOADFields;
using update_progress::kStageMcu;

namespace {

constexpr uint32_t LoadRecordSize = 16;  // image bytes per data record: four words
constexpr uint32_t kWordsPerRecord = LoadRecordSize / 4;
constexpr uint32_t kBeforeLoaderMs = 500;
constexpr uint32_t kLoaderStartMs = 1000;  // before looking for the loader on the bus
constexpr uint32_t kImageStartMs = 15000;  // before looking for the new main program

// An image the transfer can send: at least MinImageSize bytes (both header
// words inside) and whole 32-bit words, so that every word of a record lies
// inside the image.
bool IsSendable(const UpdateImage& image) { return image.size >= MinImageSize && image.size % 4 == 0; }

// The device members that one LOAD transfer uses.
struct LoadLink {
    CDevice& device;
    platform::Event& answered;  // m_evLOAD
    std::mutex& responseLock;
    const uint8_t* response;  // m_response, read under responseLock
    uint8_t& seqNo;
};

// What tells the loader transfer from the main-program transfer.
struct LoadKind {
    uint32_t baseAddress;
    uint32_t progressBase;
    const wchar_t* progressLine;
    const wchar_t* endLine;
    const char* what;  // "loader", "main program"
};

// Records why the transfer stopped at `step`.
void Failed(LoadLink& link, const LoadKind& load, BoxFailure::Kind kind, const char* step, uint32_t boundMs = 0) {
    link.device.RecordFailure(
        BoxFailure{.kind = kind, .command = "LOAD", .step = step, .boundMs = boundMs, .image = load.what});
}

void Stamp(LoadLink& link, uint8_t* request, uint8_t stat) {
    request[report::kSeqByte] = link.seqNo++;
    request[Fields::kStat] = stat;
}

bool RunLoad(LoadLink link, const LoadKind& kind, uint32_t size, const uint8_t* data, IDeviceUpdateCB* callback) {
    link.answered.Reset();
    uint8_t request[kReportSize] = {};
    request[report::kCodeByte] = kCodeLOAD;

    Stamp(link, request, Fields::kStatStart);
    if (!link.device.writeReport(request)) {
        link.device.LogMessage(log_text::kLoadStartWriteFailed);
        Failed(link, kind, BoxFailure::Kind::WriteFailed, "start");
        return false;
    }
    if (!link.answered.Wait(kCommandTimeoutMs)) {
        link.device.LogMessage(log_text::kLoadStartTimeout);
        Failed(link, kind, BoxFailure::Kind::NoAnswer, "start", kCommandTimeoutMs);
        return false;
    }
    link.answered.Reset();
    {
        std::lock_guard<std::mutex> lock(link.responseLock);
        const VersionParts target = SplitVersion(GetU32LE(link.response, Fields::kTargetVersion));
        link.device.LogMessage(log_text::kLoadTargetVersion, target.major, target.minor, target.patch);
    }

    const uint32_t tenth = size / 10;
    uint32_t nextTenth = 1;
    uint32_t records = 0;
    for (uint64_t offset = 0; offset < size; offset += LoadRecordSize) {
        Stamp(link, request, Fields::kStatRecord);
        PutU32LE(request, Fields::kAddress, kind.baseAddress + static_cast<uint32_t>(offset));
        for (uint32_t word = 0; word < kWordsPerRecord; ++word) {
            const uint64_t first = offset + 4 * word;
            if (first >= size) break;  // this word and the following keep the previous record's values
            // Never past the end of the image, even for a caller that did not
            // check that it is whole words.
            const size_t bytes = static_cast<size_t>(std::min<uint64_t>(4, size - first));
            std::memcpy(request + Fields::kRecordData + 4 * word, data + first, bytes);
        }
        if (!link.device.writeReport(request)) {
            link.device.LogMessage(log_text::kLoadRecordWriteFailed);
            Failed(link, kind, BoxFailure::Kind::WriteFailed, "data record");
            return false;
        }
        if (offset + LoadRecordSize >= size) break;  // the last record is not reported
        if (offset >= static_cast<uint64_t>(tenth) * nextTenth) {
            link.device.LogMessage(kind.progressLine, static_cast<uint32_t>(offset));
            ++nextTenth;
        }
        ++records;
        stage_progress::Running(callback, kStageMcu, kind.progressBase + LoadRecordSize * records);
    }

    PutU32LE(request, Fields::kAddress, kind.baseAddress);
    PutU32LE(request, Fields::kImageSize, size);
    PutU32LE(request, Fields::kImageCrc, ~Crc32Update(0xFFFFFFFFu, data, static_cast<int32_t>(size)));
    Stamp(link, request, Fields::kStatEnd);
    if (!link.device.writeReport(request)) {
        link.device.LogMessage(log_text::kLoadEndWriteFailed);
        Failed(link, kind, BoxFailure::Kind::WriteFailed, "end");
        return false;
    }
    if (!link.answered.Wait(kCommandTimeoutMs)) {
        link.device.LogMessage(log_text::kLoadEndTimeout);
        Failed(link, kind, BoxFailure::Kind::NoAnswer, "end", kCommandTimeoutMs);
        return false;
    }
    link.answered.Reset();
    {
        std::lock_guard<std::mutex> lock(link.responseLock);
        if (link.response[Fields::kEndStatus] == Fields::kStatusCrcError) {
            link.device.LogMessage(log_text::kLoadCrcError);
            Failed(link, kind, BoxFailure::Kind::CrcMismatch, "end");
            return false;
        }
    }
    link.device.LogMessage(kind.endLine);

    // Run step: bytes 8 onward still hold the end step's size and CRC. The box
    // leaves the bus as it starts the program, so no answer and no result.
    Stamp(link, request, Fields::kStatRun);
    PutU32LE(request, Fields::kAddress, kind.baseAddress);
    (void)link.device.writeReport(request);
    return true;
}

// Refuses an image that is missing or that the transfer cannot send, with
// the stage's texts for it; nothing is sent and nothing reported then.
bool CheckSendable(CDevice& device, const UpdateImage& image, const char* name, const wchar_t* missingText,
                   const wchar_t* invalidText) {
    if (image.size == 0 || image.data == nullptr || !IsSendable(image)) {
        device.LogMessage(image.size == 0 || image.data == nullptr ? missingText : invalidText);
        device.RecordFailure(BoxFailure{.kind = BoxFailure::Kind::ImageMissing, .image = name});
        return false;
    }
    return true;
}

// The stage's last line and its end report.
bool EndStage(CDevice& device, IDeviceUpdateCB* callback, bool succeeded) {
    device.LogMessage(succeeded ? log_text::kMcuUpdateFinished : log_text::kMcuUpdateFailed);
    stage_progress::Ended(callback, kStageMcu, succeeded);
    return succeeded;
}

// The stage's second half, to a box running its loader: the main program,
// then the wait for the box to come back running it, and the stage's end.
// Progress goes on from `progressBase`.
bool SendMainProgramAndEnd(CDevice& device, const UpdateImage& image, uint32_t progressBase,
                           IDeviceUpdateCB* callback) {
    device.LogMessage(log_text::kImageUpdateStart);
    if (!device.LoadImage(image.size, image.data, progressBase, callback)) return EndStage(device, callback, false);
    device.LogMessage(log_text::kImageUpdateFinished);
    device.CloseHandles();
    return EndStage(device, callback, device.WaitRestart(kImageStartMs, false));
}

}  // namespace

bool CDevice::LoadLoader(uint32_t address, uint32_t size, const uint8_t* data, IDeviceUpdateCB* callback) {
    const LoadKind kind{address, 0, log_text::kLoaderProgress, log_text::kLoaderLoadEnd, "loader"};
    return RunLoad(LoadLink{*this, m_evLOAD, m_responseLock, m_response, m_seqNo}, kind, size, data, callback);
}

bool CDevice::LoadImage(uint32_t size, const uint8_t* data, uint32_t progressBase, IDeviceUpdateCB* callback) {
    const LoadKind kind{0, progressBase, log_text::kImageProgress, log_text::kImageLoadEnd, "main program"};
    return RunLoad(LoadLink{*this, m_evLOAD, m_responseLock, m_response, m_seqNo}, kind, size, data, callback);
}

bool CDevice::UpdateMcu(const UpdateImage& image, const UpdateImage& loader, IDeviceUpdateCB* callback,
                        LoaderAtStart loaderAtStart) {
    if (m_productId == kSiblingProductIdC) {
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::NotTargetModel});
        return false;
    }
    LogMessage(log_text::kMcuUpdateStart);

    // A failed VER leaves 0, which reads as the loader: refused the same way.
    uint32_t running = 0;
    const bool answered = ReadVersion(running);
    if (static_cast<int32_t>(running) < LoaderVersionLimit) {
        // Only a box that said it runs its loader is given a program through
        // it: an unanswered VER, or a version that reads negative, is no
        // loader the tool knows.
        if (loaderAtStart == LoaderAtStart::Recover && answered &&
            running < static_cast<uint32_t>(LoaderVersionLimit)) {
            LogMessage(log_text::kLoaderFoundRecovering);
            return RecoverMcuThroughLoader(image, callback);
        }
        LogMessage(log_text::kLoaderFound);
        // The log line says "loader found" for any VER below 5000, an
        // unanswered one included; the record says what was seen.
        if (answered) {
            const bool loaderVersion = running < static_cast<uint32_t>(LoaderVersionLimit);
            RecordFailure(
                BoxFailure{.kind = loaderVersion ? BoxFailure::Kind::LoaderFound : BoxFailure::Kind::VersionUnknown,
                           .command = "VER",
                           .version = running});
        }
        return false;
    }

    if (!CheckSendable(*this, image, "main program", log_text::kImageMissing, log_text::kImageInvalid)) return false;
    const VersionParts imageVersion = SplitVersion(ImageVersion(image));
    LogMessage(log_text::kImageVersion, imageVersion.major, imageVersion.minor, imageVersion.patch, image.size);

    // The loader's header words are read below, so it must hold them.
    if (!CheckSendable(*this, loader, "loader", log_text::kLoaderMissing, log_text::kLoaderInvalid)) return false;
    const VersionParts loaderVersion = SplitVersion(ImageVersion(loader));
    LogMessage(log_text::kLoaderVersion, loaderVersion.major, loaderVersion.minor, loaderVersion.patch, loader.size);

    stage_progress::Started(callback, kStageMcu, image.size + loader.size);

    platform::Sleep(kBeforeLoaderMs);
    LogMessage(log_text::kLoaderUpdateStart);
    if (!LoadLoader(ImageLoadAddress(loader), loader.size, loader.data, callback))
        return EndStage(*this, callback, false);
    LogMessage(log_text::kLoaderUpdateFinished);
    CloseHandles();
    if (!WaitRestart(kLoaderStartMs, true)) return EndStage(*this, callback, false);
    return SendMainProgramAndEnd(*this, image, loader.size, callback);
}

// The box already runs its loader (an update was cut off after the loader
// was started): the main-program half of UpdateMcu alone. The stage announces
// and counts only the main image, from 0.
bool CDevice::RecoverMcuThroughLoader(const UpdateImage& image, IDeviceUpdateCB* callback) {
    if (!CheckSendable(*this, image, "main program", log_text::kImageMissing, log_text::kImageInvalid)) return false;
    stage_progress::Started(callback, kStageMcu, image.size);
    return SendMainProgramAndEnd(*this, image, 0, callback);
}
