// Text of the system: every text is a wide string (CString), and
// the printf-style formatting that the device log and the status texts use.
//
// Format follows the printf conventions of wide-character strings as the
// system's texts use them: "%s" takes a wide string (std::wstring or
// const wchar_t*); "%d", "%ld", "%u", "%x", "%08x", "%9d", "%3d", "%%" and
// the other integer and floating conversions with flags, width and precision.
// It is type-safe: it never reads an argument as a type it is not, and a
// conversion without an argument prints nothing. (glibc's swprintf cannot be
// used directly: there "%s" means a narrow string.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using CString = std::wstring;

namespace platform {

struct FormatArg {
    enum class Kind { Signed, Unsigned, Floating, WideText, NarrowText, Pointer };
    Kind kind = Kind::Signed;
    long long s = 0;
    unsigned long long u = 0;
    double f = 0;
    std::wstring_view w;
    std::string_view n;
    const void* p = nullptr;
    int bits = 64;  // width of the caller's integer type, as printf would have received it

    template <typename T>
    static FormatArg From(const T& value) {
        FormatArg arg;
        if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::wstring_view>) {
            arg.kind = Kind::WideText;
            arg.w = value;
        } else if constexpr (std::is_convertible_v<T, const wchar_t*>) {
            arg.kind = Kind::WideText;
            const wchar_t* text = value;
            arg.w = text != nullptr ? std::wstring_view(text) : std::wstring_view(L"(null)");
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
            arg.kind = Kind::NarrowText;
            arg.n = value;
        } else if constexpr (std::is_convertible_v<T, const char*>) {
            arg.kind = Kind::NarrowText;
            const char* text = value;
            arg.n = text != nullptr ? std::string_view(text) : std::string_view("(null)");
        } else if constexpr (std::is_same_v<T, bool>) {
            arg.kind = Kind::Signed;
            arg.s = value ? 1 : 0;
        } else if constexpr (std::is_enum_v<T>) {
            arg.kind = Kind::Signed;
            arg.s = static_cast<long long>(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            arg.kind = Kind::Floating;
            arg.f = static_cast<double>(value);
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            arg.kind = Kind::Signed;
            arg.s = static_cast<long long>(value);
            arg.bits = sizeof(T) < sizeof(int) ? 32 : static_cast<int>(sizeof(T) * 8);
        } else if constexpr (std::is_integral_v<T>) {
            arg.kind = Kind::Unsigned;
            arg.u = static_cast<unsigned long long>(value);
            arg.bits = sizeof(T) < sizeof(int) ? 32 : static_cast<int>(sizeof(T) * 8);
        } else if constexpr (std::is_pointer_v<T>) {
            arg.kind = Kind::Pointer;
            arg.p = static_cast<const void*>(value);
        } else {
            static_assert(sizeof(T) == 0, "unsupported format argument");
        }
        return arg;
    }
};

std::wstring FormatArgs(std::wstring_view format, const std::vector<FormatArg>& args);

template <typename... Args>
std::wstring Format(std::wstring_view format, const Args&... args) {
    return FormatArgs(format, std::vector<FormatArg>{FormatArg::From(args)...});
}

// UTF-8 <-> wide conversions for the OS boundary (file names, sysfs, terminal).
// FromUtf8 turns each ill-formed part of its input (a stray byte, a sequence
// cut short, an overlong form, a surrogate, a value above U+10FFFF) into one
// U+FFFD and goes on with the next byte, so no byte after it is lost.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// A control character: C0 (below U+0020), DEL (U+007F) or C1 (U+0080 to
// U+009F). Any of them can drive a terminal or end a line of a log.
bool IsControlCharacter(wchar_t c);

// Text that came from a box (serial number, product name), made safe to print
// or log: every control character (C0, DEL, C1) becomes "\xNN", two upper-case
// hex digits, so it can neither drive a terminal nor start a forged log line.
// A backslash becomes "\x5C" too, so the shown form names one string only:
// "\x1B" shows the escape character, never four characters of a serial.
std::wstring EscapeControlCharacters(std::wstring_view text);

}  // namespace platform
