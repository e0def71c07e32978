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
#include "platform/Clock.h"
#include "transfer/Crc32.h"
#include "transfer/FlashWriteContext.h"
#include "device/ReportFields.h"

using report::GetU32LE;
using report::kSeqByte;
using report::kStatByte;
using report::PutU32LE;

namespace {

constexpr int32_t kStageFpga = 2;
constexpr int32_t kStageSpiRom = 3;
constexpr uint32_t kFpgaAddress = 0;
constexpr uint32_t kSpiRomAddress = 0x200000;
constexpr uint32_t FlashBlockSize = 0x10000;  // blocks end at multiples of this flash address
constexpr uint32_t PacketSize = 56;           // data bytes of every packet, short ones padded with 0xFF
constexpr int MaxBlockAttempts = 3;
constexpr uint32_t kProgressLineIntervalMs = 500;
constexpr uint32_t kResetStartMs = 15000;     // before looking for the box after RESET

enum : uint8_t { kStatFlashStart = 0, kStatBlockStart = 1, kStatData = 2, kStatBlockEnd = 3, kStatFlashEnd = 4 };

constexpr size_t kBlockAddressField = 4;
constexpr size_t kBlockLengthField = 8;
constexpr size_t kPacketData = 4;       // bytes 4..59
constexpr size_t kBoxCrcField = 4;      // in the answer to the block end

void Report(IDeviceUpdateCB* callback, int32_t stage, int32_t state, uint32_t value) {
    if (callback != nullptr) callback->OnUpdateProgress(stage, state, static_cast<int32_t>(value));
}

// "%9dbytes [%3d%%]": the percentage is divided first and truncated, so 1624
// of 5600 shows 28, not 29.
void LogProgressLine(CDevice& device, uint32_t done, uint32_t total) {
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    const int32_t percent = static_cast<int32_t>(fraction * 100.0);
    device.LogMessage(L"%9dbytes [%3d%%]", static_cast<int32_t>(done), percent);
}

}  // namespace

bool FlashWriteBlock(FlashWriteContext& context, const uint8_t* data, uint32_t address, uint32_t n) {
    CDevice& device = context.device;
    uint8_t request[kReportSize] = {};
    request[report::kCodeByte] = kCodeFLW2;

    request[kSeqByte] = device.m_seqNo++;
    request[kStatByte] = kStatBlockStart;
    PutU32LE(request, kBlockAddressField, address);
    PutU32LE(request, kBlockLengthField, n);
    if (!device.writeReport(request)) return false;
    if (!device.m_evFLW2.Wait(kFlashTimeoutMs)) {
        device.LogMessage(L"command timeout: FLW2(stat=1)");
        return false;
    }
    device.m_evFLW2.Reset();

    // A block always ends with a packet of fewer than 56 block bytes, so a
    // block of n bytes takes n / 56 + 1 packets; when n is a multiple of 56
    // the last one is all 0xFF and still enters the CRC.
    uint32_t running = context.bytesDone;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t p = 0;; p += PacketSize) {
        std::memset(request + kPacketData, 0xFF, PacketSize);
        const uint32_t m = std::min(PacketSize, n - p);
        std::memcpy(request + kPacketData, data + p, m);
        crc = Crc32Update(crc, request + kPacketData, static_cast<int32_t>(PacketSize));
        request[kSeqByte] = device.m_seqNo++;
        request[kStatByte] = kStatData;
        if (!device.writeReport(request)) return false;
        running += m;
        Report(context.callback, context.stage, 1, running);
        if (m != PacketSize) break;
        if (platform::GetTickCount() - context.lastLineTime >= kProgressLineIntervalMs) {
            LogProgressLine(device, context.bytesDone + p + PacketSize, context.total);
            context.lastLineTime = platform::GetTickCount();
        }
    }
    LogProgressLine(device, context.bytesDone + n, context.total);

    // Block end: bytes 4..59 still hold the last packet; the box sends its CRC.
    request[kSeqByte] = device.m_seqNo++;
    request[kStatByte] = kStatBlockEnd;
    if (!device.writeReport(request)) return false;
    if (!device.m_evFLW2.Wait(kFlashTimeoutMs)) {
        device.LogMessage(L"command timeout: FLW2(stat=3)");
        return false;
    }
    device.m_evFLW2.Reset();

    std::lock_guard<std::mutex> lock(device.m_responseLock);
    const uint32_t boxCrc = GetU32LE(device.m_response, kBoxCrcField);
    if (boxCrc != ~crc) {
        device.LogMessage(L"CRC error! %08x : %08x", ~crc, boxCrc);
        return false;
    }
    return true;
}

bool CDevice::FlashWrite(uint32_t address, const uint8_t* data, uint32_t length, IDeviceUpdateCB* callback,
                         int32_t stage) {
    const uint32_t start = platform::GetTickCount();
    FlashWriteContext context{*this, 0, 0, length, stage, callback};

    m_evFLW2.Reset();
    uint8_t request[kReportSize] = {};
    request[report::kCodeByte] = kCodeFLW2;
    request[kSeqByte] = m_seqNo++;
    request[kStatByte] = kStatFlashStart;
    if (!writeReport(request)) return false;
    if (!m_evFLW2.Wait(kFlashTimeoutMs)) {
        LogMessage(L"command timeout: FLW2(stat=0)");
        return false;
    }
    m_evFLW2.Reset();

    while (context.bytesDone < length) {
        const uint32_t n = std::min(FlashBlockSize - (address & (FlashBlockSize - 1)), length - context.bytesDone);
        bool written = false;
        for (int attempt = 0; attempt < MaxBlockAttempts && !written; ++attempt) {
            written = FlashWriteBlock(context, data + context.bytesDone, address, n);
        }
        if (!written) return false;
        context.bytesDone += n;
        address += n;
    }

    request[kSeqByte] = m_seqNo++;
    request[kStatByte] = kStatFlashEnd;
    if (!writeReport(request)) return false;
    if (!m_evFLW2.Wait(kFlashTimeoutMs)) {
        LogMessage(L"command timeout: FLW2(stat=3)");  // the same text as the block end's
        return false;
    }
    m_evFLW2.Reset();

    const uint32_t elapsedMs = platform::GetTickCount() - start;
    LogMessage(L"total %ld[sec]", static_cast<long>(elapsedMs / 1000));
    LogMessage(L"download end");
    return true;
}

bool CDevice::UpdateFpga(const UpdateImage& image, IDeviceUpdateCB* callback) {
    if (m_productId != kTargetProductId) return false;
    LogMessage(L"FPGA update start.");
    Report(callback, kStageFpga, 0, image.size);

    // After the write the microcontroller restarts to load the new
    // configuration: the box leaves the bus and comes back as the main program.
    bool ok = FlashWrite(kFpgaAddress, image.data, image.size, callback, kStageFpga) && ResetMcu();
    if (ok) {
        CloseHandles();
        ok = WaitRestart(kResetStartMs, false);
    }
    if (!ok) {
        LogMessage(L"FPGA update failed.");
        Report(callback, kStageFpga, 2, 1);
        return false;
    }
    LogMessage(L"FPGA update finished.");
    Report(callback, kStageFpga, 2, 0);
    return true;
}

bool CDevice::UpdateSpiRom(const UpdateImage& image, IDeviceUpdateCB* callback) {
    if (m_productId != kTargetProductId) return false;
    LogMessage(L"SPIROM update start.");
    Report(callback, kStageSpiRom, 0, image.size);
    if (!FlashWrite(kSpiRomAddress, image.data, image.size, callback, kStageSpiRom)) {
        LogMessage(L"SPIROM update failed.");
        Report(callback, kStageSpiRom, 2, 1);
        return false;
    }
    LogMessage(L"SPIROM update finished.");
    Report(callback, kStageSpiRom, 2, 0);
    return true;
}
