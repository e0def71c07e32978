// platform::Format with the conversions that the system's texts use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Text.h"

namespace {

using platform::Format;

// Each row pairs a result with its expected text. %s accepts both std::wstring and wchar_t*, a
// uint8_t under %d prints as 160, and a width pads on the left without cutting a longer number:
// 1234567890 under %9d keeps all ten digits.
TEST(FormatTest, ConversionsOfTheSystemsTexts) {
    const std::wstring wide = L"sim:1209:0001";
    const wchar_t* raw = L"loader";
    const uint32_t crc = 0x00ABCDEFu;
    const uint8_t byte = 0xA0;
    const long big = -1234567L;

    struct Case {
        std::wstring actual;
        std::wstring expected;
    };
    const Case cases[] = {
        {Format(L"Open %s", wide), L"Open sim:1209:0001"},
        {Format(L"Succeeded to open %s.", raw), L"Succeeded to open loader."},
        {Format(L"<< %s, %s, %s >>", std::wstring(), std::wstring(L"SN1"), wide), L"<< , SN1, sim:1209:0001 >>"},
        {Format(L"%d", -42), L"-42"},
        {Format(L"%d", byte), L"160"},
        {Format(L"%d", 0xFFFFFFFFu), L"-1"},  // an unsigned 32-bit value read as int, as printf does
        {Format(L"%ld", big), L"-1234567"},
        {Format(L"%08x", crc), L"00abcdef"},
        {Format(L"%08x", -1), L"ffffffff"},
        {Format(L"%9d", 12345), L"    12345"},
        {Format(L"%9d", 1234567890), L"1234567890"},
        {Format(L"%3d", 7), L"  7"},
        {Format(L"%3d%%", 100), L"100%"},
        {Format(L"100%% done"), L"100% done"},
        {Format(L"ver %d.%d.%d", 1, 0, 1), L"ver 1.0.1"},
        {Format(L"a%db%sc", 5), L"a5bc"},  // a conversion without argument prints nothing
        {Format(L"%s", std::wstring(L"\u00e9\u20ac")), L"\u00e9\u20ac"},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every row is checked even after one fails.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The second argument contains "%s" and "%d" but comes out verbatim; it is not scanned for
// conversions.
TEST(FormatTest, ArgumentTextIsNotReadAsAFormat) {
    EXPECT_EQ(Format(L"[%s] %s", std::wstring(L"t"), std::wstring(L"50%s %d")), L"[t] 50%s %d");
}

// U+00C4 takes two bytes, U+20AC three and U+1F600 four, and decoding yields the same wide text.
TEST(Utf8Test, RoundTripsTextOutsideAscii) {
    const std::wstring text = L"ZEMK-\u00c4\u20ac\U0001F600.log";
    const std::string utf8 = platform::ToUtf8(text);
    EXPECT_EQ(utf8, "ZEMK-\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80.log");
    EXPECT_EQ(platform::FromUtf8(utf8), text);
}

}  // namespace
