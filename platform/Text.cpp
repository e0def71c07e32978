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
                unsigned long long value = arg.kind == FormatArg::Kind::Signed ? static_cast<unsigned long long>(arg.s) : arg.u;
                if (arg.bits == 32) value &= 0xFFFFFFFFull;
                const char conv = static_cast<char>(conversion);
                std::snprintf(buffer, sizeof buffer, (conversionFormat + "ll" + conv).c_str(), value);
                out += Widen(buffer);
                break;
            }
            case L'c': {
                const wchar_t ch = static_cast<wchar_t>(arg.kind == FormatArg::Kind::Unsigned ? arg.u : static_cast<unsigned long long>(arg.s));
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
                if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(static_cast<size_t>(precision));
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

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    for (const wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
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

std::wstring FromUtf8(std::string_view text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t extra = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F;
            extra = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F;
            extra = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07;
            extra = 3;
        } else {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        if (extra > 0 && i + extra >= text.size()) {  // truncated sequence
            out += static_cast<wchar_t>(0xFFFD);
            break;
        }
        bool valid = true;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (!valid) {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

}  // namespace platform
