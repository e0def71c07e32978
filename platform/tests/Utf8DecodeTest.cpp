// FromUtf8 on ill-formed input: one U+FFFD per ill-formed part, and decoding
// goes on at the next byte, so nothing that follows is swallowed.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace {

// One row: the case name, the bytes to decode and the exact wide text expected.
struct DecodeCase {
    const char* name;
    std::string utf8;
    std::wstring expected;
};

// Makes gtest print a failing row by its name.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.name; }

class Utf8DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8DecodeTest, DecodesAsTheUnicodeStandardPractice) {
    EXPECT_EQ(platform::FromUtf8(GetParam().utf8), GetParam().expected);
}

// U+FFFD written out, so each expectation counts its replacements.
const std::wstring R = L"\uFFFD";

// A cut sequence gives one U+FFFD for the bytes that could still have begun a character, and
// decoding resumes at the byte that broke it. In the standard example, F1 80 80, E1 80 and C2 are
// each cut and each give one, while the lone 80 and BF give one each. Overlong forms, surrogates
// and values above U+10FFFF give one per byte, because their first two bytes can never start a
// valid sequence together. The last row holds the smallest and largest well-formed sequence of
// each length and must decode with no replacement.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DecodeTest,
    ::testing::Values(DecodeCase{"CutFourByteSequenceKeepsTheAsciiAfterIt",
                                 "SN\xF0"
                                 "AB",
                                 L"SN" + R + L"AB"},
                      DecodeCase{"CutThreeByteSequenceKeepsTheAsciiAfterIt", "\xE2\x82Z", R + L"Z"},
                      DecodeCase{"CutTwoByteSequenceKeepsTheAsciiAfterIt", "\xC3Z", R + L"Z"},
                      DecodeCase{"SequenceCutByTheEnd", "A\xE2\x82", L"A" + R},
                      DecodeCase{"LoneContinuationBytes", "\x80\xBF", R + R},
                      DecodeCase{"OverlongTwoByteSlash", "\xC0\xAF", R + R},
                      DecodeCase{"OverlongThreeByteSlash", "\xE0\x80\xAF", R + R + R},
                      DecodeCase{"OverlongFourByteSlash", "\xF0\x80\x80\xAF", R + R + R + R},
                      DecodeCase{"Surrogate", "\xED\xA0\x80", R + R + R},
                      DecodeCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", R + R + R + R},
                      DecodeCase{"ByteThatNeverStartsASequence",
                                 "\xF5\x80"
                                 "A",
                                 R + R + L"A"},
                      DecodeCase{"StandardExampleOfMaximalSubparts",
                                 "a\xF1\x80\x80\xE1\x80\xC2"
                                 "b\x80"
                                 "c\x80\xBF"
                                 "d",
                                 L"a" + R + R + R + L"b" + R + L"c" + R + R + L"d"},
                      DecodeCase{"SmallestAndLargestOfEachLength",
                                 "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                                 "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                                 L"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"}),
    [](const ::testing::TestParamInfo<DecodeCase>& row) { return std::string(row.param.name); });

// Decoding resumes right after the cut lead byte, so "AB" and "CD" survive and the two serials
// decode differently.
TEST(Utf8DecodeTest, TwoSerialsThatDifferAfterACutSequenceStayDifferent) {
    EXPECT_NE(platform::FromUtf8("SN\xF0"
                                 "AB"),
              platform::FromUtf8("SN\xF0"
                                 "CD"));
}

}  // namespace
