// What the transfer tests share: a box on the simulated bus with an open
// device, on the virtual clock; a progress recorder; image builders; and a
// reading of the reports that the box received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "device/IDeviceUpdateCB.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "transfer/UpdateImage.h"

namespace transfer_test {

struct Progress {
    int32_t stage, state, value;
    bool operator==(const Progress&) const = default;
};
void PrintTo(const Progress& progress, std::ostream* out);

// A flash block about to be written again, as the receiver was told.
struct BlockRetry {
    int32_t stage;
    BoxFailure::Kind kind;
    uint32_t block, blocks, attempt;
    bool operator==(const BlockRetry&) const = default;
};
void PrintTo(const BlockRetry& retry, std::ostream* out);

class ProgressRecorder final : public IDeviceUpdateCB {
public:
    void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) override;
    void OnBlockRetry(int32_t stage, const BoxFailure& why) override {
        retries.push_back(BlockRetry{stage, why.kind, why.block, why.blocks, why.attempt});
    }
    std::vector<Progress> events;
    std::vector<BlockRetry> retries;
    // Called after each report is recorded (e.g. to let virtual time pass).
    std::function<void(const Progress&)> onReport;
};

// A request as the box received it (report ID first, output report length).
using Report = std::vector<uint8_t>;
uint32_t U32At(const Report& report, size_t offset);

// The reports with command `code` (and step `stat` in byte 3 when >= 0).
std::vector<Report> ReportsOf(const std::vector<Report>& reports, uint8_t code, int stat = -1);

// The standard CRC-32 (reflected 0xEDB88320, inverted in and out), bit by bit:
// an independent reference for the tool's table-driven one.
uint32_t ReferenceCrc32(const uint8_t* data, size_t length);

// A microcontroller image of `size` bytes: a position-dependent pattern with
// `version` at 0x124 and `loadAddress` at 0x128 (when the image is long enough).
std::vector<uint8_t> MakeMcuImage(uint32_t size, uint32_t version, uint32_t loadAddress, uint8_t salt);
// A fault of the box's LOAD (code 14) at step `stat` (byte 3), on the
// `occurrence`-th such request.
sim::Fault LoadFault(uint8_t stat, sim::FaultKind kind, uint32_t occurrence = 1);
// A flash image of `size` bytes of a position-dependent pattern.
std::vector<uint8_t> MakeFlashImage(uint32_t size, uint8_t salt);
inline UpdateImage ViewOf(const std::vector<uint8_t>& bytes) {
    return UpdateImage{bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())};
}
// One of the build's embedded images; fails the test when it is missing.
UpdateImage EmbeddedImage(const wchar_t* name);
std::vector<uint8_t> BytesOf(const UpdateImage& image);

// The message part of device log lines ("[yyyy/mm/dd hh:mm:ss] message").
std::wstring MessageOf(const CString& line);

// A box on the simulated bus and an open CDevice on it. The virtual clock is
// constructed first and destroyed last: it outlives bus, box and device.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the box looks like; tests override it before SetUp runs.
    virtual sim::BoxConfig Config() const { return sim::BoxConfig{}; }
    // The product ID the device is constructed with (0: the box's).
    virtual uint16_t DeviceProductId() const { return 0; }

    // The messages logged since SetUp (or since MarkLog).
    std::vector<std::wstring> Messages() const;
    void MarkLog();
    bool Logged(const std::wstring& message) const;
    size_t CountLogged(const std::wstring& message) const;
    // True when `expected` appear in this order among the messages (others between).
    bool LoggedInOrder(const std::vector<std::wstring>& expected) const;

    std::vector<Report> Received() const { return box->ReceivedReports(); }
    uint64_t NowMs() { return clock->ElapsedMs(); }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    sim::SimBox* box = nullptr;
    std::unique_ptr<CDevice> device;
    ProgressRecorder progress;

private:
    size_t m_logMark = 0;
};

}  // namespace transfer_test
