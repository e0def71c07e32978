// UTF-8 decoding (FromUtf8) and encoding (ToUtf8) of the tool's texts, and the
// escaped form of a box's text.
//
// Properties:
//  - FromUtf8 agrees with a reference decoder written here another way (each
//    maximal ill-formed part, as the Unicode standard's "maximal subpart"
//    practice defines it, is one U+FFFD; every well-formed sequence is its
//    code point), so no valid byte is ever dropped or swallowed;
//  - in particular every ASCII byte of the input is in the output, in order;
//  - the output holds no surrogate and nothing above U+10FFFF;
//  - valid UTF-8 survives the round trip through the wide string exactly, and
//    so does any text of valid code points the other way round;
//  - the escaped form holds no control character and reads back as the text.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/Text.h"

namespace {

// Whether bytes[0..n) is a well-formed UTF-8 sequence of one code point
// (Unicode Table 3-7), by decoding and checking the value's range.
bool WellFormed(const unsigned char* b, size_t n, uint32_t& cp) {
    if (n == 1) {
        cp = b[0];
        return b[0] < 0x80;
    }
    const unsigned char leadMask = n == 2 ? 0xE0 : n == 3 ? 0xF0 : 0xF8;
    const unsigned char leadBits = n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0;
    if ((b[0] & leadMask) != leadBits) return false;
    cp = b[0] & static_cast<unsigned char>(~leadMask);
    for (size_t i = 1; i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b[i] & 0x3F);
    }
    const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    return cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Whether bytes[0..n) can be continued to a well-formed sequence.
bool Prefix(const unsigned char* b, size_t n) {
    for (size_t total = n; total <= 4; ++total) {
        // Try every completion of the missing bytes with the extremes of the
        // continuation range that keep the value valid: enough to decide.
        unsigned char trial[4];
        for (size_t i = 0; i < n; ++i) trial[i] = b[i];
        for (unsigned lowHigh = 0; lowHigh < 16; ++lowHigh) {
            for (size_t i = n; i < total; ++i) trial[i] = (lowHigh >> (i - n)) & 1 ? 0xBF : 0x80;
            uint32_t cp = 0;
            if (WellFormed(trial, total, cp)) return true;
        }
    }
    return false;
}

std::wstring Reference(const std::string& text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    std::wstring out;
    size_t i = 0;
    while (i < size) {
        bool decoded = false;
        for (size_t n = 1; n <= 4 && i + n <= size; ++n) {
            uint32_t cp = 0;
            if (WellFormed(b + i, n, cp)) {
                out += static_cast<wchar_t>(cp);
                i += n;
                decoded = true;
                break;
            }
        }
        if (decoded) continue;
        // The maximal subpart: the longest start of a well-formed sequence, at least one byte.
        size_t take = 1;
        while (take < 4 && i + take < size && Prefix(b + i, take + 1)) ++take;
        out += static_cast<wchar_t>(0xFFFD);
        i += take;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::wstring decoded = platform::FromUtf8(text);

    const std::wstring expected = Reference(text);
    FUZZ_CHECK(decoded == expected, "FromUtf8 differs from the reference decoder (%zu vs %zu characters)",
               decoded.size(), expected.size());

    std::string asciiIn;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) asciiIn += c;
    }
    std::string asciiOut;
    bool valid = true;
    for (wchar_t c : decoded) {
        const auto cp = static_cast<uint32_t>(c);
        FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF), "U+%X decoded", cp);
        if (cp < 0x80) asciiOut += static_cast<char>(cp);
        if (cp == 0xFFFD) valid = false;
    }
    FUZZ_CHECK(asciiIn == asciiOut, "an ASCII byte was dropped or made up");

    const std::string encoded = platform::ToUtf8(decoded);
    // Valid input (no replacement, or a replacement character that was in it) comes back exactly.
    if (valid) FUZZ_CHECK(encoded == text, "valid UTF-8 changed in the round trip");
    FUZZ_CHECK(platform::FromUtf8(encoded) == decoded, "the decoded text does not survive encoding");

    // The escaped form: no control character, and it reads back as the text.
    const std::wstring shown = platform::EscapeControlCharacters(decoded);
    std::wstring readBack;
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto cp = static_cast<uint32_t>(shown[i]);
        FUZZ_CHECK(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F), "control character U+%X shown", cp);
        if (shown[i] == L'\\') {
            FUZZ_CHECK(i + 3 < shown.size() && shown[i + 1] == L'x', "a backslash that starts no escape");
            const std::string hex = platform::ToUtf8(shown.substr(i + 2, 2));
            readBack += static_cast<wchar_t>(std::stoul(hex, nullptr, 16));
            i += 3;
        } else {
            readBack += shown[i];
        }
    }
    FUZZ_CHECK(readBack == decoded, "the escaped form reads back as another text");
    return 0;
}
