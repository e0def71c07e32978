// The bytes of the log file: ISO 8859-1, "?" beyond U+00FF, CR LF line ends.
#include <gtest/gtest.h>

#include "log/LogFileText.h"

namespace {

std::string Bytes(const CString& line) {
    std::string out;
    AppendLogFileLine(out, line);
    return out;
}

TEST(LogFileTextTest, OneBytePerCharacterAndCrLfForEveryLineFeed) {
    struct Case {
        CString line;
        std::string bytes;
    };
    const Case cases[] = {
        {L"[t] Open p", "[t] Open p\r\n"},
        {L"", ""},
        {L"ends\n", "ends\r\n"},
        {L"two\nlines", "two\r\nlines\r\n"},
        {L"\n", "\r\n"},
        {L"cr\r", "cr\r\r\n"},
        {L"100% done %s %d", "100% done %s %d\r\n"},
        {L"caf\u00e9 \u00ff", "caf\xe9 \xff\r\n"},
        {L"\u0100\u20ac\U0001F600x", "???x\r\n"},
        {std::wstring(L"nul\0in", 6), std::string("nul\0in\r\n", 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(Bytes(c.line), c.bytes) << testing::PrintToString(c.bytes);
}

TEST(LogFileTextTest, AppendsToWhatIsThere) {
    std::string out = "x\r\n";
    AppendLogFileLine(out, L"y");
    EXPECT_EQ(out, "x\r\ny\r\n");
}

// One "?" per character, also where wchar_t holds a character above U+FFFF
// as a surrogate pair (Windows); a surrogate without its partner is one "?".
TEST(LogFileTextTest, ACharacterAboveTheBasicPlaneIsOneQuestionMark) {
    EXPECT_EQ(Bytes(L"a\U0001F600b"), "a?b\r\n");
    EXPECT_EQ(Bytes(L"\U0001F600\U0010FFFF"), "??\r\n");
    EXPECT_EQ(Bytes(std::wstring(1, static_cast<wchar_t>(0xD83D)) + L"x"), "?x\r\n");
    EXPECT_EQ(Bytes(L"x" + std::wstring(1, static_cast<wchar_t>(0xDE00))), "x?\r\n");
}

}  // namespace
