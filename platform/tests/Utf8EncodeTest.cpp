// ToUtf8 and FromUtf8 with characters above U+FFFF. Where wchar_t has 16 bits
// (Windows) such a character is a surrogate pair: ToUtf8 joins the pair into
// one four-byte sequence and FromUtf8 makes the pair again. A surrogate
// without its partner is no character: it becomes U+FFFD (EF BF BD), on
// every platform.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace {

struct EncodeCase {
    const char* name;
    std::wstring text;
    std::string utf8;
};

std::ostream& operator<<(std::ostream& out, const EncodeCase& c) { return out << c.name; }

class Utf8EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8EncodeTest, GivesTheUtf8OfEveryCharacter) { EXPECT_EQ(platform::ToUtf8(GetParam().text), GetParam().utf8); }

const std::wstring kHighSurrogate(1, static_cast<wchar_t>(0xD83D));
const std::wstring kLowSurrogate(1, static_cast<wchar_t>(0xDE00));

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8EncodeTest,
    ::testing::Values(EncodeCase{"AboveTheBasicPlane", L"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
                      EncodeCase{"HighestCharacter", L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      EncodeCase{"TwoInARow", L"\U0001F600\U00010000", "\xF0\x9F\x98\x80\xF0\x90\x80\x80"},
                      EncodeCase{"LoneHighSurrogate", kHighSurrogate + L"x", "\xEF\xBF\xBDx"},
                      EncodeCase{"LoneHighSurrogateAtTheEnd", L"x" + kHighSurrogate, "x\xEF\xBF\xBD"},
                      EncodeCase{"LoneLowSurrogate", kLowSurrogate + L"x", "\xEF\xBF\xBDx"},
                      EncodeCase{"PairInTheWrongOrder", kLowSurrogate + kHighSurrogate, "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<EncodeCase>& row) { return std::string(row.param.name); });

TEST(Utf8EncodeTest, ACharacterAboveTheBasicPlaneSurvivesTheRoundTrip) {
    const std::wstring text = L"SN-\U0001F600-\U0010FFFF";
    const std::string utf8 = platform::ToUtf8(text);
    EXPECT_EQ(utf8, "SN-\xF0\x9F\x98\x80-\xF4\x8F\xBF\xBF");
    EXPECT_EQ(platform::FromUtf8(utf8), text);
}

}  // namespace
