// The sysfs uevent parser of the hidraw backend, and what the tool makes of a
// box's serial number from there: the serial as listed, its locator and the
// name of its log file.
//
// Two kinds of input, told by the first byte:
//  - raw: any text as the uevent file. No crash; a HID_ID that parses fits
//    16 bits;
//  - built: the uevent as the kernel writes it for a device with chosen IDs
//    and chosen name, physical path and serial number (any bytes but NUL,
//    line feeds included). HID_ID always reads as written (a box's text
//    never forges it), and each text reads back exactly unless it, or a
//    text before it, holds a line that starts a later key of the kernel.
// For every serial: the log file name is "ZEMKRUpdate-<field>.log" with no
// separator, no control character, no NUL, never "." or "..", at most 255
// bytes; the locator parses back to itself and matches the device.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "log/LogFileName.h"
#include "platform/Hid.h"
#include "platform/Text.h"
#include "platform/linux/HidrawLocator.h"
#include "platform/linux/HidrawSysfs.h"

using namespace platform::hidraw;

namespace {

void CheckLogFileName(const std::wstring& serial) {
    const std::wstring name = SafeLogFileName(L"ZEMKRUpdate", serial);
    const std::string bytes = platform::ToUtf8(name);
    FUZZ_CHECK(name.rfind(L"ZEMKRUpdate-", 0) == 0, "log file name does not start with the log name");
    FUZZ_CHECK(name.size() >= 16 && name.compare(name.size() - 4, 4, L".log") == 0, "no .log at the end");
    FUZZ_CHECK(name != L"." && name != L"..", "log file name is a dot entry");
    FUZZ_CHECK(bytes.find('/') == std::string::npos, "a separator in the log file name");
    FUZZ_CHECK(bytes.find('\0') == std::string::npos, "a NUL in the log file name");
    FUZZ_CHECK(bytes.size() <= 255, "log file name of %zu bytes", bytes.size());
    const std::wstring field = name.substr(12, name.size() - 16);
    FUZZ_CHECK(field.size() == serial.size(), "the field does not keep one character per character");
    for (wchar_t c : field) {
        FUZZ_CHECK(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F), "a control character in the file name");
        FUZZ_CHECK(c != L'\\' && c != L'/', "a separator in the file name");
    }
    FUZZ_CHECK(field.empty() || (field.back() != L'.' && field.back() != L' '), "the field ends in a dot or space");
}

void CheckSerial(uint16_t vendor, uint16_t product, const std::string& uniq, const std::string& phys) {
    // The serial as the backend lists it: decoded, cut to 20 characters.
    std::wstring serial = platform::FromUtf8(uniq);
    if (serial.size() > platform::kMaxSerialChars) serial.resize(platform::kMaxSerialChars);
    CheckLogFileName(serial);
    // The shown form (--list, the log's first line) holds no control character.
    for (wchar_t c : platform::EscapeControlCharacters(serial))
        FUZZ_CHECK(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F), "a control character shown");

    const Locator locator = MakeLocator(vendor, product, uniq, phys);
    const std::wstring path = platform::FromUtf8(FormatLocator(locator));
    const auto parsed = ParseLocator(platform::ToUtf8(path));
    FUZZ_CHECK(parsed.has_value(), "the device path does not parse");
    FUZZ_CHECK(parsed->vendorId == vendor && parsed->productId == product && parsed->serial == locator.serial &&
                   parsed->interface == locator.interface && parsed->phys == locator.phys,
               "the device path parses to another locator");
    FUZZ_CHECK(LocatorMatches(*parsed, vendor, product, uniq, phys), "the device path does not find its device");
}

void Raw(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HidUevent uevent = ParseHidUevent(text);
    if (uevent.id) {
        if (const auto ids = ParseHidId(*uevent.id))
            CheckSerial(ids->vendorId, ids->productId, uevent.uniq, uevent.phys);
    }
}

std::string NoNul(std::string text) {
    for (char& c : text) {
        if (c == '\0') c = '\n';
    }
    return text;
}

bool HoldsKeyLine(const std::string& text, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (text.find(std::string("\n") + key + "=") != std::string::npos) return true;
    }
    return false;
}

void Built(FuzzedDataProvider& in) {
    const uint16_t bus = in.ConsumeIntegral<uint16_t>();
    const uint16_t vendor = in.ConsumeIntegral<uint16_t>();
    const uint16_t product = in.ConsumeIntegral<uint16_t>();
    const bool bound = in.ConsumeBool();
    // The kernel keeps at most 127 bytes of the name and 63 of phys and uniq.
    const std::string name = NoNul(in.ConsumeRandomLengthString(127));
    const std::string phys = NoNul(in.ConsumeRandomLengthString(63));
    const std::string uniq = NoNul(in.ConsumeRandomLengthString(63));

    char id[32];
    std::snprintf(id, sizeof id, "%04X:%08X:%08X", bus, vendor, product);
    char modalias[64];
    std::snprintf(modalias, sizeof modalias, "hid:b%04Xg0001v%08Xp%08X", bus, vendor, product);
    std::string text = bound ? "DRIVER=hid-generic\n" : "";
    text += std::string("HID_ID=") + id + "\nHID_NAME=" + name + "\nHID_PHYS=" + phys + "\nHID_UNIQ=" + uniq +
            "\nMODALIAS=" + modalias + "\n";

    const HidUevent uevent = ParseHidUevent(text);
    FUZZ_CHECK(uevent.id && *uevent.id == id, "HID_ID read as something else");
    const auto ids = ParseHidId(*uevent.id);
    FUZZ_CHECK(ids && ids->busType == bus && ids->vendorId == vendor && ids->productId == product,
               "HID_ID does not parse to its IDs");
    // A text that holds a later key's line is read as that key (nothing can
    // tell it from the kernel's line); it spoils itself and what follows, and
    // nothing before it.
    const bool nameWhole = !HoldsKeyLine(name, {"HID_PHYS", "HID_UNIQ", "MODALIAS"});
    const bool physWhole = nameWhole && !HoldsKeyLine(phys, {"HID_UNIQ", "MODALIAS"});
    const bool uniqWhole = physWhole && !HoldsKeyLine(uniq, {"MODALIAS"});
    if (nameWhole) FUZZ_CHECK(uevent.name == name, "the name was not read whole");
    if (physWhole) FUZZ_CHECK(uevent.phys == phys, "phys was not read whole");
    if (uniqWhole) FUZZ_CHECK(uevent.uniq == uniq, "the serial was not read whole");
    CheckSerial(vendor, product, uevent.uniq, uevent.phys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        Raw(data + 1, size - 1);
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        Built(in);
    }
    return 0;
}
