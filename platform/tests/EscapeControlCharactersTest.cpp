// Box text made safe for a terminal and the log: control characters and the
// backslash become "\xNN"; everything else is kept.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace {

// One row of the table: the case name, the text given to EscapeControlCharacters and the exact
// text it must return.
struct EscapeCase {
    const char* name;
    std::wstring text;
    std::wstring shown;
};

// Lets gtest print a failing row by its name instead of its raw characters.
std::ostream& operator<<(std::ostream& out, const EscapeCase& c) { return out << c.name; }

class EscapeControlCharactersTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControlCharactersTest, ShowsTheTextSafely) {
    EXPECT_EQ(platform::EscapeControlCharacters(GetParam().text), GetParam().shown);
}

// The lambda turns each row's name into the test's name, so names must stay unique and made of
// letters, digits and underscores. The rows cover C0 controls, with NUL placed inside the string
// through an explicit length of 3 because a literal would stop at it. They also cover DEL, C1
// controls at both ends of 0x80 to 0x9F, and 0xA0 and above, which are kept.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeControlCharactersTest,
                         ::testing::Values(EscapeCase{"OrdinarySerialIsUnchanged", L"SN0001", L"SN0001"},
                                           EscapeCase{"TerminalEscapeSequence", L"SN\x1B[2J", L"SN\\x1B[2J"},
                                           EscapeCase{"LineFeedThatWouldForgeALogLine", L"A\n[2026/01/01 00:00:00] B",
                                                      L"A\\x0A[2026/01/01 00:00:00] B"},
                                           EscapeCase{"CarriageReturnTabAndNul", std::wstring(L"\r\t\0", 3),
                                                      L"\\x0D\\x09\\x00"},
                                           EscapeCase{"Delete", L"\x7F", L"\\x7F"},
                                           EscapeCase{"C1ControlsFirstAndLast", L"\x80\x9B\x9F", L"\\x80\\x9B\\x9F"},
                                           EscapeCase{"PrintableLatin1AndBeyondAreKept", L"\u00A0\u00E4\u20AC\uFFFD",
                                                      L"\u00A0\u00E4\u20AC\uFFFD"},
                                           EscapeCase{"Backslash", L"A\\B", L"A\\x5CB"}),
                         [](const ::testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.name); });

// Escaping the backslash itself as "\x5C" keeps the shown form unambiguous: the typed text "A\x01"
// becomes "A\x5Cx01", while U+0001 becomes "A\x01".
TEST(EscapeControlCharactersTest, TheShownFormNamesOneTextOnly) {
    // A serial of the four characters "\x01" and one holding U+0001 never show alike.
    EXPECT_NE(platform::EscapeControlCharacters(L"A\\x01"), platform::EscapeControlCharacters(L"A\x01"));
}

}  // namespace
