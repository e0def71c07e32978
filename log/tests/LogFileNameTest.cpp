// The log file's name: "%s-%s.log", with a box's hostile serial made harmless.
#include <gtest/gtest.h>

#include "log/LogFileName.h"

namespace {

TEST(LogFileNameTest, OrdinaryAndHostileSerialNumbers) {
    struct Case {
        const wchar_t* serial;
        const wchar_t* fileName;
    };
    // Each of the characters : * ? " < > | becomes its own "_", so "C:*?\"<>|" gives C and seven
    // underscores. Trailing dots and spaces are replaced back to the first other character, so
    // "SN. ." gives three, while an inner space or a non-ASCII letter stays.
    const Case cases[] = {
        {L"SIM0001", L"ZEMKRUpdate-SIM0001.log"},
        {L"A1-B2_C3.D4", L"ZEMKRUpdate-A1-B2_C3.D4.log"},
        {L"", L"ZEMKRUpdate-.log"},
        {L"../../etc/passwd", L"ZEMKRUpdate-.._.._etc_passwd.log"},
        {L"..\\boot", L"ZEMKRUpdate-.._boot.log"},
        {L"/abs", L"ZEMKRUpdate-_abs.log"},
        {L"C:*?\"<>|", L"ZEMKRUpdate-C_______.log"},
        {L"a\tb\nc\x01\x7f\x85", L"ZEMKRUpdate-a_b_c___.log"},
        {L"SN.", L"ZEMKRUpdate-SN_.log"},
        {L"SN. .", L"ZEMKRUpdate-SN___.log"},
        {L"..", L"ZEMKRUpdate-__.log"},
        {L"S N", L"ZEMKRUpdate-S N.log"},
        {L"\u00c4\u20ac\u4e2d", L"ZEMKRUpdate-\u00c4\u20ac\u4e2d.log"},
        {L"50%s%d", L"ZEMKRUpdate-50%s%d.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeLogFileName(L"ZEMKRUpdate", c.serial), c.fileName) << testing::PrintToString(c.serial);
    }
}

// The log name passes through the same filter: its slash and its trailing dot each become "_".
TEST(LogFileNameTest, TheLogNameIsMadeSafeTheSameWay) { EXPECT_EQ(SafeLogFileName(L"a/b.", L"X"), L"a_b_-X.log"); }

}  // namespace
