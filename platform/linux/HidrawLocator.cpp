/*
 * Builds, writes, reads and compares locators that name a hidraw interface by vendor and product
 * ID plus either its serial number with the interface taken from the physical path, or, with no
 * serial, the whole physical path. MakeLocator picks the form from sysfs values, FormatLocator and
 * ParseLocator convert to and from the "hid:" text, and LocatorMatches tests a present device
 * against a locator.
 */
#include "platform/linux/HidrawLocator.h"

#include <charconv>

namespace platform::hidraw {

namespace {

constexpr std::string_view kScheme = "hid:";
constexpr std::string_view kPhysKey = "phys=";

// A byte stays as itself only when it is printable ASCII other than space and '%' and is not in
// alsoEscaped, so every '%' in the output starts an escape.
bool IsPlain(unsigned char c, std::string_view alsoEscaped) {
    return c > 0x20 && c < 0x7F && c != '%' && alsoEscaped.find(static_cast<char>(c)) == std::string_view::npos;
}

std::string Escape(std::string_view text, std::string_view alsoEscaped) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsPlain(c, alsoEscaped)) {
            out += ch;
        } else {
            out += '%';
            // High nibble then low, in upper case: a space (0x20) becomes %20, byte 0xE9 becomes
            // %E9.
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        // For "a%4", i is 1 and i + 2 equals the size, so the check fails before reading past the
        // text.
        if (i + 2 >= text.size()) return std::nullopt;  // '%' needs two hex digits
        const auto result = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // Both characters must be hex digits: "%4G" stops after one and is refused.
        if (result.ec != std::errc() || result.ptr != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// Always four lower-case digits, zero-padded: 0x0ABC gives "0abc".
std::string Hex4(uint16_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i) {
        out[static_cast<size_t>(i)] = kHex[value & 0xF];
        value = static_cast<uint16_t>(value >> 4);
    }
    return out;
}

std::optional<uint16_t> ParseHex4(std::string_view text) {
    // Exactly four hex digits of either case, with the whole text consumed.
    if (text.size() != 4) return std::nullopt;
    uint16_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string InterfaceOfPhys(std::string_view phys) {
    const size_t slash = phys.rfind('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view last = phys.substr(slash + 1);
    constexpr std::string_view kInput = "input";
    // The last part must be "input" followed by at least one digit and nothing else: "input1"
    // passes, "input" and "input1a" give empty.
    if (last.size() <= kInput.size() || last.substr(0, kInput.size()) != kInput) return {};
    for (char c : last.substr(kInput.size())) {
        if (c < '0' || c > '9') return {};
    }
    return std::string(last);
}

Locator MakeLocator(uint16_t vendorId, uint16_t productId, std::string_view uniq, std::string_view phys) {
    Locator locator;
    locator.vendorId = vendorId;
    locator.productId = productId;
    // With a serial only the interface part of the path is kept, so the same box on another port
    // still matches; without one the whole path is kept.
    if (!uniq.empty()) {
        locator.serial = std::string(uniq);
        locator.interface = InterfaceOfPhys(phys);
    } else {
        locator.phys = std::string(phys);
    }
    return locator;
}

std::string FormatLocator(const Locator& locator) {
    std::string text(kScheme);
    text += Hex4(locator.vendorId) + ":" + Hex4(locator.productId) + ":";
    if (!locator.serial.empty()) {
        text += Escape(locator.serial, "/=");
        // No '/' is written for an empty interface, which ParseLocator reads back as empty.
        if (!locator.interface.empty()) text += '/' + Escape(locator.interface, "/=");
    } else {
        text += kPhysKey;
        // Only IsPlain's escapes apply, so the path's '/' and ':' stay as written.
        text += Escape(locator.phys, "");
    }
    return text;
}

std::optional<Locator> ParseLocator(std::string_view text) {
    if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    text.remove_prefix(kScheme.size());
    // "VVVV:PPPP:" then the rest.
    if (text.size() < 10 || text[4] != ':' || text[9] != ':') return std::nullopt;
    // For "1209:0001:SN0001" the vendor is 0x1209 and the product 0x0001; the first ten characters
    // are then dropped.
    const auto vendor = ParseHex4(text.substr(0, 4));
    const auto product = ParseHex4(text.substr(5, 4));
    if (!vendor || !product) return std::nullopt;
    text.remove_prefix(10);

    Locator locator;
    locator.vendorId = *vendor;
    locator.productId = *product;
    if (text.substr(0, kPhysKey.size()) == kPhysKey) {
        auto phys = Unescape(text.substr(kPhysKey.size()));
        if (!phys) return std::nullopt;
        locator.phys = std::move(*phys);
        return locator;
    }
    std::string_view serialPart = text;
    std::string_view interfacePart;
    if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
        serialPart = text.substr(0, slash);
        interfacePart = text.substr(slash + 1);
        // A trailing '/' or a second '/' is refused, since FormatLocator never writes either.
        if (interfacePart.empty() || interfacePart.find('/') != std::string_view::npos) return std::nullopt;
    }
    auto serial = Unescape(serialPart);
    auto interface = Unescape(interfacePart);
    // No '/' leaves the interface part empty, giving a locator without interface; an empty serial
    // is refused.
    if (!serial || serial->empty() || !interface) return std::nullopt;
    locator.serial = std::move(*serial);
    locator.interface = std::move(*interface);
    return locator;
}

bool LocatorMatches(const Locator& locator, uint16_t vendorId, uint16_t productId, std::string_view uniq,
                    std::string_view phys) {
    if (locator.vendorId != vendorId || locator.productId != productId) return false;
    // Interfaces are compared as derived from phys, so the same box matches on another port while
    // its interfaces stay apart.
    if (!locator.serial.empty()) return uniq == locator.serial && InterfaceOfPhys(phys) == locator.interface;
    // A phys locator never matches a device that reports a serial, even on the same path.
    return uniq.empty() && phys == locator.phys;
}

}  // namespace platform::hidraw
