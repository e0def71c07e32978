// The SPI flash write through FLW2 (code 105): the FPGA configuration from
// address 0 and the SPIROM data from 0x200000.
//
// A flash write is: flash start, blocks that never cross a 64 KiB boundary of
// the flash address (block start, 56-byte data packets, block end with the
// box's CRC-32 of the packets), flash end. A block is attempted up to three
// times; any other failure abandons the write where it stands, without a
// flash end.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/ReportFields.h"
#include "log/LogTexts.h"
#include "platform/Clock.h"
#include "transfer/Crc32.h"
#include "transfer/FlashWriteContext.h"
#include "transfer/StageProgress.h"

using report::GetU32LE;
using report::kSeqByte;
using report::PutU32LE;
using Fields = report::FLW2Fields;
using update_progress::kStageFpga;
using update_progress::kStageSpiRom;

namespace {

constexpr uint32_t kFpgaAddress = 0;
constexpr uint32_t kSpiRomAddress = 0x200000;
constexpr uint32_t FlashBlockSize = 0x10000;  // blocks end at multiples of this flash address
constexpr uint32_t PacketSize = 56;           // data bytes of every packet, short ones padded with 0xFF
constexpr int MaxBlockAttempts = 3;
constexpr uint32_t kProgressLineIntervalMs = 500;
constexpr uint32_t kResetStartMs = 15000;  // before looking for the box after RESET

// "%9dbytes [%3d%%]": the percentage is divided first and truncated, so 1624
// of 5600 shows 28, not 29.
void LogProgressLine(CDevice& device, uint32_t done, uint32_t total) {
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    const int32_t percent = static_cast<int32_t>(fraction * 100.0);
    device.LogMessage(log_text::kFlashProgress, static_cast<int32_t>(done), percent);
}

// Records why the write stopped at `step` (of the block in `context`, if any).
void Failed(FlashWriteContext& context, BoxFailure::Kind kind, const char* step, uint32_t boundMs = 0) {
    context.device.RecordFailure(BoxFailure{.kind = kind,
                                            .command = "FLW2",
                                            .step = step,
                                            .block = context.block,
                                            .blocks = context.blocks,
                                            .attempt = context.attempt,
                                            .boundMs = boundMs});
}

// The blocks of a write of `length` bytes from `address`: one per 64 KiB
// window of the flash address it touches.
uint32_t BlocksOf(uint32_t address, uint32_t length) {
    if (length == 0) return 0;
    const uint64_t last = static_cast<uint64_t>(address) + length - 1;
    return static_cast<uint32_t>(last / FlashBlockSize - address / FlashBlockSize + 1);
}

}  // namespace

bool FlashWriteBlock(FlashWriteContext& context, const uint8_t* data, uint32_t address, uint32_t n) {
    CDevice& device = context.device;
    uint8_t request[kReportSize] = {};
    request[report::kCodeByte] = kCodeFLW2;

    request[kSeqByte] = device.m_seqNo++;
    request[Fields::kStat] = Fields::kStatBlockStart;
    PutU32LE(request, Fields::kBlockAddress, address);
    PutU32LE(request, Fields::kBlockLength, n);
    if (!device.writeReport(request)) {
        Failed(context, BoxFailure::Kind::WriteFailed, "block start");
        return false;
    }
    if (!device.m_evFLW2.Wait(kFlashTimeoutMs)) {
        device.LogMessage(log_text::kBlockStartTimeout);
        Failed(context, BoxFailure::Kind::NoAnswer, "block start", kFlashTimeoutMs);
        return false;
    }
    device.m_evFLW2.Reset();

    // A block always ends with a packet of fewer than 56 block bytes, so a
    // block of n bytes takes n / 56 + 1 packets; when n is a multiple of 56
    // the last one is all 0xFF and still enters the CRC.
    uint32_t running = context.bytesDone;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t p = 0;; p += PacketSize) {
        std::memset(request + Fields::kPacketData, 0xFF, PacketSize);
        const uint32_t m = std::min(PacketSize, n - p);
        std::memcpy(request + Fields::kPacketData, data + p, m);
        crc = Crc32Update(crc, request + Fields::kPacketData, static_cast<int32_t>(PacketSize));
        request[kSeqByte] = device.m_seqNo++;
        request[Fields::kStat] = Fields::kStatData;
        if (!device.writeReport(request)) {
            Failed(context, BoxFailure::Kind::WriteFailed, "data packet");
            return false;
        }
        running += m;
        stage_progress::Running(context.callback, context.stage, running);
        if (m != PacketSize) break;
        if (platform::GetTickCount() - context.lastLineTime >= kProgressLineIntervalMs) {
            LogProgressLine(device, context.bytesDone + p + PacketSize, context.total);
            context.lastLineTime = platform::GetTickCount();
        }
    }
    LogProgressLine(device, context.bytesDone + n, context.total);

    // Block end: bytes 4..59 still hold the last packet; the box sends its CRC.
    request[kSeqByte] = device.m_seqNo++;
    request[Fields::kStat] = Fields::kStatBlockEnd;
    if (!device.writeReport(request)) {
        Failed(context, BoxFailure::Kind::WriteFailed, "block end");
        return false;
    }
    if (!device.m_evFLW2.Wait(kFlashTimeoutMs)) {
        device.LogMessage(log_text::kBlockEndTimeout);
        Failed(context, BoxFailure::Kind::NoAnswer, "block end", kFlashTimeoutMs);
        return false;
    }
    device.m_evFLW2.Reset();

    std::lock_guard<std::mutex> lock(device.m_responseLock);
    const uint32_t boxCrc = GetU32LE(device.m_response, Fields::kBoxCrc);
    if (boxCrc != ~crc) {
        device.LogMessage(log_text::kFlashCrcError, ~crc, boxCrc);
        Failed(context, BoxFailure::Kind::CrcMismatch, "block end");
        return false;
    }
    return true;
}

bool CDevice::FlashWrite(uint32_t address, const uint8_t* data, uint32_t length, IDeviceUpdateCB* callback,
                         int32_t stage) {
    const uint32_t start = platform::GetTickCount();
    FlashWriteContext context{*this, 0, 0, length, stage, callback};
    context.blocks = BlocksOf(address, length);

    m_evFLW2.Reset();
    uint8_t request[kReportSize] = {};
    request[report::kCodeByte] = kCodeFLW2;
    request[kSeqByte] = m_seqNo++;
    request[Fields::kStat] = Fields::kStatFlashStart;
    if (!writeReport(request)) {
        Failed(context, BoxFailure::Kind::WriteFailed, "flash start");
        return false;
    }
    if (!m_evFLW2.Wait(kFlashTimeoutMs)) {
        LogMessage(log_text::kFlashStartTimeout);
        Failed(context, BoxFailure::Kind::NoAnswer, "flash start", kFlashTimeoutMs);
        return false;
    }
    m_evFLW2.Reset();

    while (context.bytesDone < length) {
        const uint32_t n = std::min(FlashBlockSize - (address & (FlashBlockSize - 1)), length - context.bytesDone);
        bool written = false;
        ++context.block;
        for (int attempt = 0; attempt < MaxBlockAttempts && !written; ++attempt) {
            if (attempt > 0 && callback != nullptr) callback->OnBlockRetry(stage, GetFailure());
            context.attempt = static_cast<uint32_t>(attempt + 1);
            written = FlashWriteBlock(context, data + context.bytesDone, address, n);
        }
        if (!written) return false;
        context.bytesDone += n;
        address += n;
    }

    request[kSeqByte] = m_seqNo++;
    request[Fields::kStat] = Fields::kStatFlashEnd;
    context.block = 0;
    context.attempt = 0;
    if (!writeReport(request)) {
        Failed(context, BoxFailure::Kind::WriteFailed, "flash end");
        return false;
    }
    if (!m_evFLW2.Wait(kFlashTimeoutMs)) {
        LogMessage(log_text::kFlashEndTimeout);  // the same text as the block end's
        Failed(context, BoxFailure::Kind::NoAnswer, "flash end", kFlashTimeoutMs);
        return false;
    }
    m_evFLW2.Reset();

    const uint32_t elapsedMs = platform::GetTickCount() - start;
    LogMessage(log_text::kFlashTotalTime, static_cast<long>(elapsedMs / 1000));
    LogMessage(log_text::kFlashDownloadEnd);
    return true;
}

bool CDevice::UpdateFpga(const UpdateImage& image, IDeviceUpdateCB* callback) {
    if (m_productId != kTargetProductId) {
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::NotTargetModel});
        return false;
    }
    LogMessage(log_text::kFpgaUpdateStart);
    stage_progress::Started(callback, kStageFpga, image.size);

    // After the write the microcontroller restarts to load the new
    // configuration: the box leaves the bus and comes back as the main program.
    bool ok = FlashWrite(kFpgaAddress, image.data, image.size, callback, kStageFpga) && ResetMcu();
    if (ok) {
        CloseHandles();
        ok = WaitRestart(kResetStartMs, false);
    }
    if (!ok) {
        LogMessage(log_text::kFpgaUpdateFailed);
        stage_progress::Ended(callback, kStageFpga, false);
        return false;
    }
    LogMessage(log_text::kFpgaUpdateFinished);
    stage_progress::Ended(callback, kStageFpga, true);
    return true;
}

bool CDevice::UpdateSpiRom(const UpdateImage& image, IDeviceUpdateCB* callback) {
    if (m_productId != kTargetProductId) {
        RecordFailure(BoxFailure{.kind = BoxFailure::Kind::NotTargetModel});
        return false;
    }
    LogMessage(log_text::kSpiRomUpdateStart);
    stage_progress::Started(callback, kStageSpiRom, image.size);
    if (!FlashWrite(kSpiRomAddress, image.data, image.size, callback, kStageSpiRom)) {
        LogMessage(log_text::kSpiRomUpdateFailed);
        stage_progress::Ended(callback, kStageSpiRom, false);
        return false;
    }
    LogMessage(log_text::kSpiRomUpdateFinished);
    stage_progress::Ended(callback, kStageSpiRom, true);
    return true;
}
