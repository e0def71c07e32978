/*
 * Reads the hidraw class directory of a sysfs tree and turns each node into a HidrawNode.
 * ScanHidrawNodes accepts only entries named "hidraw" plus a decimal number, reads the parent
 * device's uevent through ParseHidUevent and ParseHidId, and adds report lengths when
 * report_descriptor can be read. Entries that fail any step are skipped without a report, and the
 * result is sorted by node number.
 */
#include "platform/linux/HidrawSysfs.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::hidraw {

namespace {

namespace fs = std::filesystem;

// Reads in binary; bad() after the copy tells a read error apart from the normal end of file.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

std::optional<uint32_t> ParseHexField(std::string_view text) {
    // One to eight hex digits, which always fit uint32_t; ParseHidId checks the 16-bit range.
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<unsigned> HidrawIndex(const std::string& name) {
    constexpr std::string_view kPrefix = "hidraw";
    // "hidraw10" gives 10; "hidraw" and "hidrawx" give nothing.
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    unsigned index = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto result = std::from_chars(first, last, index, 10);
    if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return index;
}

}  // namespace

HidUevent ParseHidUevent(std::string_view text) {
    // The kernel's keys in the order it writes them; a line "KEY=..." starts a
    // field only when KEY comes after the field being read.
    static constexpr std::string_view kKeys[] = {"DRIVER", "HID_ID", "HID_NAME", "HID_PHYS", "HID_UNIQ", "MODALIAS"};
    // The number of keys, used also as the value for "no key".
    constexpr size_t kNone = sizeof kKeys / sizeof kKeys[0];
    HidUevent uevent;
    // Only name, phys and uniq collect text; DRIVER, HID_ID and MODALIAS have no slot, so lines
    // running on after them are dropped.
    std::string* texts[kNone] = {nullptr, nullptr, &uevent.name, &uevent.phys, &uevent.uniq, nullptr};
    std::string id;
    size_t current = kNone;  // the field being read; kNone before the first
    bool sawId = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is taken whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        size_t key = kNone;
        for (size_t k = 0; k < kNone; ++k) {
            // A key must lie after the current one, so each key starts a field at most once and in
            // order: after "HID_UNIQ=ab", a line "HID_ID=1" is no key and uniq becomes
            // "ab\nHID_ID=1".
            const bool later = current == kNone || k > current;
            if (later && line.size() > kKeys[k].size() && line.substr(0, kKeys[k].size()) == kKeys[k] &&
                line[kKeys[k].size()] == '=') {
                key = k;
                break;
            }
        }
        if (key != kNone) {
            current = key;
            const std::string_view value = line.substr(kKeys[key].size() + 1);
            if (kKeys[key] == "HID_ID") {
                id = std::string(value);
                sawId = true;
            } else if (texts[key] != nullptr) {
                *texts[key] = std::string(value);
            }
        } else if (current != kNone && texts[current] != nullptr) {
            // A line feed of the box's own text.
            *texts[current] += '\n';
            *texts[current] += line;
        }
    }
    // Without a HID_ID line id stays empty, so callers can tell absence from an empty value.
    if (sawId) uevent.id = std::move(id);
    return uevent;
}

std::optional<HidIds> ParseHidId(const std::string& value) {
    const size_t first = value.find(':');
    // second stays npos when there is no first colon, so one check covers both.
    const size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string_view text(value);
    const auto bus = ParseHexField(text.substr(0, first));
    // For "0003:00001209:00000001" this gives bus 3, vendor 0x1209, product 1; a third colon
    // leaves the product unparsable.
    const auto vendor = ParseHexField(text.substr(first + 1, second - first - 1));
    const auto product = ParseHexField(text.substr(second + 1));
    if (!bus || !vendor || !product) return std::nullopt;
    if (*bus > 0xFFFF || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return HidIds{static_cast<uint16_t>(*bus), static_cast<uint16_t>(*vendor), static_cast<uint16_t>(*product)};
}

std::vector<HidrawNode> ScanHidrawNodes(const std::string& sysfsRoot) {
    std::vector<HidrawNode> nodes;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "hidraw";
    std::error_code error;
    // An error opening or advancing the iterator ends the loop; a missing class directory gives an
    // empty result.
    for (fs::directory_iterator it(classDir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        const auto index = HidrawIndex(name);
        if (!index) continue;
        const fs::path deviceDir = entry.path() / "device";
        const auto uevent = ReadWholeFile(deviceDir / "uevent");
        if (!uevent) continue;
        HidUevent values = ParseHidUevent(*uevent);
        // A node without HID_ID is left out, since its IDs cannot be known.
        if (!values.id) continue;
        const auto ids = ParseHidId(*values.id);
        if (!ids) continue;

        HidrawNode node;
        node.index = *index;
        node.name = name;
        node.busType = ids->busType;
        node.vendorId = ids->vendorId;
        node.productId = ids->productId;
        node.uniq = std::move(values.uniq);
        node.hidName = std::move(values.name);
        node.phys = std::move(values.phys);
        // An unreadable report descriptor keeps the node, with lengths left empty.
        if (const auto descriptor = ReadWholeFile(deviceDir / "report_descriptor")) {
            node.lengths =
                ParseReportDescriptor(reinterpret_cast<const uint8_t*>(descriptor->data()), descriptor->size());
        }
        nodes.push_back(std::move(node));
    }
    // The directory's own order is the file system's; the node number is the
    // kernel's order of arrival, which is what a user sees.
    std::sort(nodes.begin(), nodes.end(), [](const HidrawNode& a, const HidrawNode& b) { return a.index < b.index; });
    return nodes;
}

}  // namespace platform::hidraw
