// The device path (locator) of the hidraw backend.
//
// Two kinds of input, told by the first byte:
//  - text: any text as a device path. A path that parses formats to a path
//    that parses to the same locator (format and parse agree);
//  - built: a locator made from chosen IDs, serial and physical path (any
//    bytes). Its text is printable ASCII without spaces, parses back to
//    itself (also through the wide string the device logic holds) and finds
//    its own device; a device with another serial or, without a serial, on
//    another physical path is not found by it.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/Text.h"
#include "platform/linux/HidrawLocator.h"

using namespace platform::hidraw;

namespace {

bool Same(const Locator& a, const Locator& b) {
    return a.vendorId == b.vendorId && a.productId == b.productId && a.serial == b.serial &&
           a.interface == b.interface && a.phys == b.phys;
}

void Text(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseLocator(text);
    if (!parsed) return;
    FUZZ_CHECK(!parsed->serial.empty() || parsed->interface.empty(), "an interface without a serial");
    const std::string again = FormatLocator(*parsed);
    const auto reparsed = ParseLocator(again);
    FUZZ_CHECK(reparsed.has_value(), "a formatted path does not parse: %s", again.c_str());
    FUZZ_CHECK(Same(*parsed, *reparsed), "format and parse disagree: %s", again.c_str());
}

void Built(FuzzedDataProvider& in) {
    const uint16_t vendor = in.ConsumeIntegral<uint16_t>();
    const uint16_t product = in.ConsumeIntegral<uint16_t>();
    const std::string uniq = in.ConsumeRandomLengthString(64);
    std::string phys = in.ConsumeRandomLengthString(64);
    if (in.ConsumeBool()) phys += "/input" + std::to_string(in.ConsumeIntegralInRange<int>(0, 12));
    const std::string otherUniq = in.ConsumeRandomLengthString(64);
    const std::string otherPhys = in.ConsumeRandomLengthString(64);

    const Locator locator = MakeLocator(vendor, product, uniq, phys);
    const std::string text = FormatLocator(locator);
    for (char c : text) FUZZ_CHECK(c > 0x20 && c < 0x7F, "byte %02X in a path", static_cast<unsigned char>(c));
    const auto parsed = ParseLocator(platform::ToUtf8(platform::FromUtf8(text)));
    FUZZ_CHECK(parsed.has_value(), "a path does not parse: %s", text.c_str());
    FUZZ_CHECK(Same(*parsed, locator), "a path parses to another locator: %s", text.c_str());
    FUZZ_CHECK(LocatorMatches(*parsed, vendor, product, uniq, phys), "a path does not find its device: %s",
               text.c_str());
    FUZZ_CHECK(!LocatorMatches(*parsed, static_cast<uint16_t>(vendor + 1), product, uniq, phys),
               "a path finds a device of another vendor");
    if (!uniq.empty() && otherUniq != uniq)
        FUZZ_CHECK(!LocatorMatches(*parsed, vendor, product, otherUniq, phys), "a path finds another serial");
    if (uniq.empty() && otherPhys != phys)
        FUZZ_CHECK(!LocatorMatches(*parsed, vendor, product, "", otherPhys), "a path finds another port");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        Text(data + 1, size - 1);
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        Built(in);
    }
    return 0;
}
