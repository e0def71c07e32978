#include "platform/linux/HidReportDescriptor.h"

#include <array>
#include <vector>

namespace platform::hidraw {

namespace {

// Item types and tags of the short items (HID 1.11 §6.2.2.4 to §6.2.2.8).
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kLongItemPrefix = 0xFE;

constexpr uint8_t kMainInput = 0x8;
constexpr uint8_t kMainOutput = 0x9;
constexpr uint8_t kMainCollection = 0xA;
constexpr uint8_t kMainFeature = 0xB;
constexpr uint8_t kMainEndCollection = 0xC;

constexpr uint8_t kGlobalReportSize = 0x7;
constexpr uint8_t kGlobalReportId = 0x8;
constexpr uint8_t kGlobalReportCount = 0x9;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;

enum Kind { kInput = 0, kOutput = 1, kFeature = 2, kKinds = 3 };

// The part of the global state that decides report lengths.
struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// Longest length the capabilities can carry (16 bits), ID byte included.
constexpr uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;

}  // namespace

std::optional<ReportLengths> ParseReportDescriptor(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return std::nullopt;

    // Bits per report ID and kind; reports of one ID are the sum of their main items.
    std::array<std::array<uint64_t, 256>, kKinds> bits{};
    std::array<bool, kKinds> numbered{};
    GlobalState global;
    std::vector<GlobalState> stack;
    int collectionDepth = 0;
    bool sawReportIdItem = false;
    bool sawUnnumberedReport = false;

    size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos];
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, tag, data. No standard long item
            // exists; skip it whole.
            if (pos + 3 > size) return std::nullopt;
            const size_t longSize = data[pos + 1];
            if (pos + 3 + longSize > size) return std::nullopt;
            pos += 3 + longSize;
            continue;
        }
        const size_t dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        const uint8_t type = (prefix >> 2) & 0x3;
        const uint8_t tag = prefix >> 4;
        if (pos + 1 + dataSize > size) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i) value |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
        pos += 1 + dataSize;

        if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalReportSize:
                    global.reportSize = value;
                    break;
                case kGlobalReportCount:
                    global.reportCount = value;
                    break;
                case kGlobalReportId:
                    // ID 0 is reserved; IDs are one byte on the wire.
                    if (value == 0 || value > 0xFF) return std::nullopt;
                    if (sawUnnumberedReport) return std::nullopt;
                    global.reportId = value;
                    sawReportIdItem = true;
                    break;
                case kGlobalPush:
                    stack.push_back(global);
                    break;
                case kGlobalPop:
                    if (stack.empty()) return std::nullopt;
                    global = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;  // usage page, logical/physical extents, units
            }
        } else if (type == kTypeMain) {
            int kind = -1;
            switch (tag) {
                case kMainInput:
                    kind = kInput;
                    break;
                case kMainOutput:
                    kind = kOutput;
                    break;
                case kMainFeature:
                    kind = kFeature;
                    break;
                case kMainCollection:
                    ++collectionDepth;
                    break;
                case kMainEndCollection:
                    if (collectionDepth == 0) return std::nullopt;
                    --collectionDepth;
                    break;
                default:
                    break;  // reserved main tags carry no data fields
            }
            if (kind >= 0) {
                if (global.reportId == 0) {
                    if (sawReportIdItem) return std::nullopt;
                    sawUnnumberedReport = true;
                } else {
                    numbered[kind] = true;
                }
                uint64_t& total = bits[kind][global.reportId];
                total += static_cast<uint64_t>(global.reportSize) * global.reportCount;
                if (total > kMaxReportBits) return std::nullopt;
            }
        }
        // Local items (usages, designators, strings, delimiters) and the
        // reserved type do not change report lengths.
    }
    if (collectionDepth != 0) return std::nullopt;

    std::array<uint16_t, kKinds> lengths{};
    for (int kind = 0; kind < kKinds; ++kind) {
        uint64_t longest = 0;
        bool present = false;
        for (uint64_t reportBits : bits[kind]) {
            if (reportBits == 0) continue;
            present = true;
            if (reportBits > longest) longest = reportBits;
        }
        // The report-ID byte is part of every report's length, numbered or not.
        lengths[kind] = present ? static_cast<uint16_t>((longest + 7) / 8 + 1) : 0;
    }
    ReportLengths result;
    result.input = lengths[kInput];
    result.output = lengths[kOutput];
    result.feature = lengths[kFeature];
    result.inputNumbered = numbered[kInput];
    return result;
}

}  // namespace platform::hidraw
