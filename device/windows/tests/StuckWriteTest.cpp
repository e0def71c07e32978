// A box that stays on the bus but takes no output report, on Windows: the
// device's write handle is an overlapped handle whose writes are never taken
// (a message pipe nobody reads, its buffer full) and whose cancel never
// takes effect. The command fails after the write's bound with its usual
// words, every later write fails at once, and the device still closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "device/ReportFields.h"
#include "platform/windows/OverlappedHidHandle.h"
#include "platform/windows/tests/MessagePipe.h"

namespace device_test {
namespace {

using platform::windows::OverlappedHidHandle;
using platform::windows::OverlappedWriteBounds;
namespace pipe = platform::windows::test;

constexpr uint16_t kLength = static_cast<uint16_t>(kReportSize);

void CancelThatNeverTakesEffect(void*, void*) {}

// The HID bus of one box whose two interfaces are the client ends of two
// pipes, each handed out once.
class PipeBus final : public platform::HidBackend {
public:
    PipeBus(HANDLE writeEnd, HANDLE readEnd) : m_writeEnd(writeEnd), m_readEnd(readEnd) {}
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t, uint16_t) override { return {}; }
    platform::HidOpenResult OpenInterface(const std::wstring&, platform::HidAccess access,
                                          const platform::HidOpenOptions&) override {
        platform::HidOpenResult result;
        HANDLE& end = access == platform::HidAccess::Write ? m_writeEnd : m_readEnd;
        if (end == INVALID_HANDLE_VALUE) {
            result.error = platform::HidOpenError::Absent;
            result.reason = L"handed out already";
            return result;
        }
        OverlappedWriteBounds bounds;
        bounds.completeMs = 100;
        bounds.cancelMs = 100;
        bounds.cancel = CancelThatNeverTakesEffect;
        result.handle = OverlappedHidHandle::Create(end, access, &result.reason, bounds);
        end = INVALID_HANDLE_VALUE;
        result.box.bus = L"hid";
        result.box.vendorId = kMakerVendorId;
        result.box.productId = kTargetProductId;
        result.box.port = L"pipe-test-" + std::to_wstring(GetCurrentProcessId());
        return result;
    }

private:
    HANDLE m_writeEnd;
    HANDLE m_readEnd;
};

class ScopedBackend {
public:
    explicit ScopedBackend(platform::HidBackend& backend) { platform::SetHidBackend(&backend); }
    ~ScopedBackend() { platform::SetHidBackend(nullptr); }
};

std::vector<std::wstring> MessagesOf(const CDevice& device) {
    std::vector<std::wstring> messages;
    for (const CString& line : device.GetLogLines()) {
        const size_t end = line.find(L"] ");
        messages.push_back(end == std::wstring::npos ? line : line.substr(end + 2));
    }
    return messages;
}

TEST(StuckWrite, TheCommandFailsWithItsUsualWordsAndNoLaterWriteGoesOut) {
    pipe::PipePair writePipe = pipe::MakePipe();
    pipe::PipePair readPipe = pipe::MakePipe();
    ASSERT_NE(writePipe.client, INVALID_HANDLE_VALUE);
    ASSERT_NE(readPipe.client, INVALID_HANDLE_VALUE);
    const std::vector<uint8_t> filler(kReportSize, 0x5A);
    const size_t queued = pipe::FillPipe(writePipe.client, filler);
    ASSERT_GT(queued, 0u) << "the pipe's buffer never filled";

    PipeBus bus(writePipe.client, readPipe.client);
    ScopedBackend scoped(bus);
    auto device = std::make_shared<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{L"pipe"},
                                            HidAttributes{kMakerVendorId, kTargetProductId},
                                            HidCapabilities{kLength, kLength}, L"PIPE0001");
    ASSERT_EQ(device->Open(), S_OK);
    uint32_t version = 0;
    EXPECT_FALSE(device->ReadVersion(version));
    EXPECT_FALSE(device->ResetMcu());
    const std::vector<std::wstring> log = MessagesOf(*device);
    EXPECT_NE(std::find(log.begin(), log.end(), L"Error: VER(writeReport)"), log.end());
    EXPECT_EQ(log.back(), L"Error: RESET(writeReport)");

    // Read now, the box takes what was queued and the VER request that
    // never ended; the RESET request never went out.
    for (size_t i = 0; i < queued; ++i) ASSERT_EQ(pipe::ReceiveMessageBytes(writePipe.server, 5000), filler) << i;
    const std::vector<uint8_t> request = pipe::ReceiveMessageBytes(writePipe.server, 5000);
    ASSERT_EQ(request.size(), kReportSize);
    EXPECT_EQ(request[1], kCodeVER);
    EXPECT_EQ(pipe::BytesWaiting(writePipe.server), 0u);

    device->Close();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(device->HasReaderThread());
    device.reset();
    CloseHandle(writePipe.server);
    CloseHandle(readPipe.server);
}

}  // namespace
}  // namespace device_test
