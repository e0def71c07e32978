/*
 * Helpers the transfer tests share: gtest printers for recorded progress and retries, readers of
 * the raw reports the simulated box received, a bit-by-bit CRC-32, byte-pattern image builders and
 * the BoxTest fixture. BoxTest::SetUp adds a box to the bus and opens a CDevice on it. It then
 * clears the box's received reports and marks the device log, so Received and Messages show only
 * what the test body caused. Every log check goes through Messages, which strips the bracketed
 * prefix from each line after the mark.
 */
#include "TransferTestSupport.h"

#include <algorithm>
#include <ostream>

#include "device/DeviceIds.h"

namespace transfer_test {

void PrintTo(const Progress& progress, std::ostream* out) {
    *out << "(" << progress.stage << ", " << progress.state << ", " << progress.value << ")";
}

void PrintTo(const BlockRetry& retry, std::ostream* out) {
    *out << "{stage " << retry.stage << ", kind " << static_cast<int>(retry.kind) << ", block " << retry.block << " of "
         << retry.blocks << ", attempt " << retry.attempt << "}";
}

void ProgressRecorder::OnUpdateProgress(int32_t stage, int32_t state, int32_t value) {
    events.push_back(Progress{stage, state, value});
    // The reference passed to onReport points into events and stays valid only until the next
    // push_back.
    if (onReport) onReport(events.back());
}

uint32_t U32At(const Report& report, size_t offset) {
    // Little-endian: the byte at offset is the lowest. For example, 0x92 0x13 0x00 0x00 gives
    // 0x1392 = 5010. at() throws std::out_of_range when offset + 3 is past the end.
    return static_cast<uint32_t>(report.at(offset)) | static_cast<uint32_t>(report.at(offset + 1)) << 8 |
           static_cast<uint32_t>(report.at(offset + 2)) << 16 | static_cast<uint32_t>(report.at(offset + 3)) << 24;
}

std::vector<Report> ReportsOf(const std::vector<Report>& reports, uint8_t code, int stat) {
    std::vector<Report> out;
    for (const Report& report : reports) {
        // Reports shorter than 4 bytes are skipped, so indexing bytes 1 and 3 never reads past the
        // end.
        if (report.size() < 4 || report[1] != code) continue;
        if (stat >= 0 && report[3] != stat) continue;
        out.push_back(report);
    }
    return out;
}

uint32_t ReferenceCrc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for a 1 bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

std::vector<uint8_t> MakeMcuImage(uint32_t size, uint32_t version, uint32_t loadAddress, uint8_t salt) {
    std::vector<uint8_t> bytes = MakeFlashImage(size, salt);
    // Each header word is written only when all four of its bytes fit. A view cut one byte short
    // of a word keeps pattern bytes there.
    if (size >= kImageVersionOffset + 4) PutU32(bytes, kImageVersionOffset, version);
    if (size >= kImageLoadAddressOffset + 4) PutU32(bytes, kImageLoadAddressOffset, loadAddress);
    return bytes;
}

sim::Fault LoadFault(uint8_t stat, sim::FaultKind kind, uint32_t occurrence) {
    // Only code, stat, kind and occurrence are set; every other field keeps the default of
    // sim::Fault.
    sim::Fault fault;
    fault.code = 14;
    fault.stat = stat;
    fault.kind = kind;
    fault.occurrence = occurrence;
    return fault;
}

std::vector<uint8_t> MakeFlashImage(uint32_t size, uint8_t salt) {
    // Worked value: at i = 300 with salt 0, 300*7 + (300>>8)*13 = 2100 + 13 = 2113, and 2113 mod
    // 256 = 65.
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        // Changes with every byte and with the 256-byte page, so a shifted,
        // dropped or repeated byte shows.
        bytes[i] = static_cast<uint8_t>(i * 7u + (i >> 8) * 13u + salt);
    }
    return bytes;
}

UpdateImage EmbeddedImage(const wchar_t* name) {
    const UpdateImage image = LoadUpdateImage(name);
    // EXPECT_NE is non-fatal: the empty view is still returned and the test goes on.
    EXPECT_NE(image.size, 0u) << "embedded image missing";
    return image;
}

std::vector<uint8_t> BytesOf(const UpdateImage& image) {
    // A view without data gives an empty vector. Otherwise the bytes are copied, so the result
    // does not depend on the view's storage.
    if (image.data == nullptr) return {};
    return std::vector<uint8_t>(image.data, image.data + image.size);
}

std::wstring MessageOf(const CString& line) {
    const size_t end = line.find(L"] ");
    // The prefix is stripped only when the line starts with '[' and contains "] ". For example,
    // "[t] done" gives "done"; any other line comes back whole.
    return line.size() > 0 && line[0] == L'[' && end != CString::npos ? line.substr(end + 2) : line;
}

void BoxTest::SetUp() {
    box = &bus->AddBox(Config());
    const sim::BoxConfig& config = box->Config();
    // Order of choice: the fixture's DeviceProductId override, then the box config's product ID,
    // then kTargetProductId.
    const uint16_t productId = DeviceProductId() != 0  ? DeviceProductId()
                               : config.productId != 0 ? config.productId
                                                       : kTargetProductId;
    device = std::make_unique<CDevice>(
        L"ZEMKRUpdate", HidInterfaceDetail{config.path}, HidAttributes{kMakerVendorId, productId},
        HidCapabilities{config.inputReportLength, config.outputReportLength}, config.serialNumber);
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_EQ(device->Open(), S_OK);
    // Clearing after Open drops whatever Open sent, so Received holds only the test's own
    // requests.
    box->ClearReceivedReports();
    MarkLog();
}

void BoxTest::TearDown() {
    // The guard covers a fixture whose SetUp never created the device.
    if (device) device->Close();
    device.reset();
}

std::vector<std::wstring> BoxTest::Messages() const {
    const std::deque<CString> lines = device->GetLogLines();
    std::vector<std::wstring> out;
    // std::min keeps a mark past the log's current length from indexing out of range: such a mark
    // gives no messages.
    for (size_t i = std::min(m_logMark, lines.size()); i < lines.size(); ++i) out.push_back(MessageOf(lines[i]));
    return out;
}

void BoxTest::MarkLog() { m_logMark = device->GetLogLines().size(); }

bool BoxTest::Logged(const std::wstring& message) const { return CountLogged(message) > 0; }

size_t BoxTest::CountLogged(const std::wstring& message) const {
    const std::vector<std::wstring> messages = Messages();
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
}

bool BoxTest::LoggedInOrder(const std::vector<std::wstring>& expected) const {
    const std::vector<std::wstring> messages = Messages();
    auto at = messages.begin();
    for (const std::wstring& message : expected) {
        at = std::find(at, messages.end(), message);
        if (at == messages.end()) return false;
        // Moving past each match means one log line never satisfies two expected entries. For
        // example, {A, A} needs two separate A lines.
        ++at;
    }
    return true;
}

}  // namespace transfer_test
