#include "platform/Text.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring Pad(std::wstring text, int width, bool left) {
    if (width > 0 && static_cast<int>(text.size()) < width) {
        const std::wstring fill(static_cast<size_t>(width) - text.size(), L' ');
        text = left ? text + fill : fill + text;
    }
    return text;
}

}  // namespace

std::wstring FormatArgs(std::wstring_view format, const std::vector<FormatArg>& args) {
    std::wstring out;
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        const wchar_t c = format[i];
        if (c != L'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        std::string flags;
        while (i < format.size() && std::wstring_view(L"-+ #0").find(format[i]) != std::wstring_view::npos) {
            flags += static_cast<char>(format[i++]);
        }
        int width = -1;
        while (i < format.size() && format[i] >= L'0' && format[i] <= L'9') {
            width = (width < 0 ? 0 : width * 10) + (format[i++] - L'0');
        }
        int precision = -1;
        if (i < format.size() && format[i] == L'.') {
            ++i;
            precision = 0;
            while (i < format.size() && format[i] >= L'0' && format[i] <= L'9') {
                precision = precision * 10 + (format[i++] - L'0');
            }
        }
        while (i < format.size() && std::wstring_view(L"hlLzjtqI").find(format[i]) != std::wstring_view::npos) ++i;
        if (i >= format.size()) break;
        const wchar_t conversion = format[i++];
        if (next >= args.size()) continue;  // no argument: nothing is printed
        const FormatArg& arg = args[next++];

        std::string conversionFormat = "%" + flags;
        if (width >= 0) conversionFormat += std::to_string(width);
        if (precision >= 0) conversionFormat += '.' + std::to_string(precision);
        char buffer[512];
        switch (conversion) {
            case L'd':
            case L'i': {
                long long value = arg.kind == FormatArg::Kind::Unsigned ? static_cast<long long>(arg.u) : arg.s;
                if (arg.kind == FormatArg::Kind::Unsigned && arg.bits == 32) {
                    value = static_cast<int32_t>(static_cast<uint32_t>(arg.u));
                }
                std::snprintf(buffer, sizeof buffer, (conversionFormat + "lld").c_str(), value);
                out += Widen(buffer);
                break;
            }
            case L'u':
            case L'x':
            case L'X':
            case L'o': {
                unsigned long long value =
                    arg.kind == FormatArg::Kind::Signed ? static_cast<unsigned long long>(arg.s) : arg.u;
                if (arg.bits == 32) value &= 0xFFFFFFFFull;
                const char conv = static_cast<char>(conversion);
                std::snprintf(buffer, sizeof buffer, (conversionFormat + "ll" + conv).c_str(), value);
                out += Widen(buffer);
                break;
            }
            case L'c': {
                const wchar_t ch = static_cast<wchar_t>(
                    arg.kind == FormatArg::Kind::Unsigned ? arg.u : static_cast<unsigned long long>(arg.s));
                out += Pad(std::wstring(1, ch), width, flags.find('-') != std::string::npos);
                break;
            }
            case L's':
            case L'S': {
                std::wstring text;
                if (arg.kind == FormatArg::Kind::WideText) {
                    text = std::wstring(arg.w);
                } else if (arg.kind == FormatArg::Kind::NarrowText) {
                    text = FromUtf8(arg.n);
                }
                if (precision >= 0 && static_cast<int>(text.size()) > precision)
                    text.resize(static_cast<size_t>(precision));
                out += Pad(text, width, flags.find('-') != std::string::npos);
                break;
            }
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G': {
                double value = arg.f;
                if (arg.kind == FormatArg::Kind::Signed) value = static_cast<double>(arg.s);
                if (arg.kind == FormatArg::Kind::Unsigned) value = static_cast<double>(arg.u);
                std::snprintf(buffer, sizeof buffer, (conversionFormat + static_cast<char>(conversion)).c_str(), value);
                out += Widen(buffer);
                break;
            }
            case L'p': {
                std::snprintf(buffer, sizeof buffer, "%p", arg.p);
                out += Widen(buffer);
                break;
            }
            default:
                break;
        }
    }
    return out;
}

namespace {

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Where wchar_t has 16 bits (Windows), a character above U+FFFF is a
// surrogate pair: the pair becomes one four-byte sequence. A surrogate
// without its partner is not a character and becomes U+FFFD, as does any
// value above U+10FFFF.
std::string ToUtf8(std::wstring_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

constexpr wchar_t kReplacement = static_cast<wchar_t>(0xFFFD);

// Appends one code point; where wchar_t has 16 bits, one above U+FFFF becomes
// a surrogate pair.
void AppendCodePoint(std::wstring& out, uint32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

// A lead byte of a well-formed sequence: how many continuation bytes follow
// it, and the range the first of them must lie in. Narrowing the first range
// is what refuses overlong forms (E0, F0), surrogates (ED) and values above
// U+10FFFF (F4); the later bytes are always 80..BF. Table 3-7 of the Unicode
// standard.
struct LeadByte {
    size_t continuations = 0;  // 0: not a lead byte
    unsigned char firstLow = 0x80;
    unsigned char firstHigh = 0xBF;
};

LeadByte LeadOf(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {};  // 80..C1 and F5..FF never start a sequence
}

}  // namespace

// Each ill-formed part becomes one U+FFFD: a byte that cannot start a
// sequence, or the longest start of a well-formed sequence that is cut short
// (by a byte that cannot continue it or by the end of the text). Decoding
// resumes at the byte that broke the sequence, so a box string such as
// "SN\xF0AB" keeps its "AB" and stays distinct from "SN\xF0CD".
std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<wchar_t>(b0);
            ++i;
            continue;
        }
        const LeadByte lead = LeadOf(b0);
        if (lead.continuations == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        uint32_t c = b0 & (0x7Fu >> (lead.continuations + 1));
        size_t taken = 1;
        for (; taken <= lead.continuations && i + taken < text.size(); ++taken) {
            const auto b = static_cast<unsigned char>(text[i + taken]);
            const unsigned char low = taken == 1 ? lead.firstLow : 0x80;
            const unsigned char high = taken == 1 ? lead.firstHigh : 0xBF;
            if (b < low || b > high) break;
            c = (c << 6) | (b & 0x3Fu);
        }
        if (taken <= lead.continuations) {
            out += kReplacement;  // cut short: the breaking byte is read again
        } else {
            AppendCodePoint(out, c);
        }
        i += taken;
    }
    return out;
}

bool IsControlCharacter(wchar_t wc) {
    const auto c = static_cast<uint32_t>(wc);
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::wstring EscapeControlCharacters(std::wstring_view text) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        if (IsControlCharacter(wc) || wc == L'\\') {
            out += L"\\x";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += wc;
        }
    }
    return out;
}

}  // namespace platform
