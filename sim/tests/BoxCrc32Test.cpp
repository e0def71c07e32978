// The box's own CRC-32 against the standard's check values.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/BoxCrc32.h"

namespace sim {
namespace {

TEST(BoxCrc32, GivesTheStandardCheckValue) {
    const char* text = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // BoxCrc32Update returns the register without the final inversion, so the standard check value
    // appears only after ~, as the next line checks.
    EXPECT_EQ(BoxCrc32Update(0xFFFFFFFFu, bytes, 9), 0x340BC6D9u);
    EXPECT_EQ(~BoxCrc32Update(0xFFFFFFFFu, bytes, 9), 0xCBF43926u);
}

TEST(BoxCrc32, KnownValuesOfShortInputs) {
    const uint8_t zero = 0;
    EXPECT_EQ(~BoxCrc32Update(0xFFFFFFFFu, &zero, 1), 0xD202EF8Du);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(~BoxCrc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(fox), std::strlen(fox)), 0x414FA339u);
    // A zero length leaves any starting register as it is, even with a null pointer.
    EXPECT_EQ(BoxCrc32Update(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(BoxCrc32, FeedsInPiecesAsInOneCall) {
    uint8_t data[200];
    for (int i = 0; i < 200; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    const uint32_t whole = BoxCrc32Update(0xFFFFFFFFu, data, 200);
    uint32_t pieces = 0xFFFFFFFFu;
    // Pieces of 56, 56, 56 and 32 bytes; each call carries the previous register on, so the chain
    // must equal one call over all 200 bytes.
    for (int at = 0; at < 200; at += 56) pieces = BoxCrc32Update(pieces, data + at, std::min(56, 200 - at));
    EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace sim
