#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "TransferTestSupport.h"
#include "transfer/Crc32.h"

namespace {

const uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The table is fixed when the tool is compiled: the standard reflected table.
static_assert(kCrc32Table[0] == 0u && kCrc32Table[1] == 0x77073096u && kCrc32Table[128] == 0xEDB88320u &&
              kCrc32Table[255] == 0x2D02EF8Du);

TEST(Crc32, CheckValueOfTheNineDigits) {
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, kCheckInput, 9), 0x340BC6D9u);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, kCheckInput, 9), 0xCBF43926u);
}

TEST(Crc32, LengthZeroOrNegativeReturnsTheRunningValue) {
    EXPECT_EQ(Crc32Update(0x12345678u, kCheckInput, 0), 0x12345678u);
    EXPECT_EQ(Crc32Update(0x12345678u, kCheckInput, -5), 0x12345678u);
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, nullptr, 0), 0xFFFFFFFFu);
}

// From a running value of 0, one byte b gives table entry b.
TEST(Crc32, TableEntriesAreTheReflectedPolynomialTable) {
    const struct {
        uint8_t index;
        uint32_t entry;
    } cases[] = {{0, 0}, {1, 0x77073096u}, {128, 0xEDB88320u}, {255, 0x2D02EF8Du}};
    for (const auto& c : cases) EXPECT_EQ(Crc32Update(0, &c.index, 1), c.entry) << int(c.index);
}

TEST(Crc32, NoInversionOnEntryOrExit) {
    // From 0 over a zero byte stays 0: nothing is inverted inside.
    const uint8_t zero = 0;
    EXPECT_EQ(Crc32Update(0, &zero, 1), 0u);
}

TEST(Crc32, ChunkedEqualsOneCallAndMatchesTheReference) {
    const std::vector<uint8_t> data = transfer_test::MakeFlashImage(65536 + 17, 3);
    const uint32_t whole = Crc32Update(0xFFFFFFFFu, data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(~whole, transfer_test::ReferenceCrc32(data.data(), data.size()));
    for (size_t chunk : {size_t{1}, size_t{56}, size_t{1000}}) {
        uint32_t running = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += chunk) {
            const size_t n = std::min(chunk, data.size() - at);
            running = Crc32Update(running, data.data() + at, static_cast<int32_t>(n));
        }
        EXPECT_EQ(running, whole) << "chunk " << chunk;
    }
}

// Two boxes updated at once compute CRCs on two workers. Each test runs in a
// process of its own, so these are the process's first CRCs: nothing may be
// built or flagged on first use (the thread sanitizer build checks it).
TEST(Crc32, TwoThreadsComputeAtOnceFromTheFirstCall) {
    uint32_t results[2] = {};
    std::thread first([&] { results[0] = Crc32Update(0xFFFFFFFFu, kCheckInput, 9); });
    std::thread second([&] { results[1] = Crc32Update(0xFFFFFFFFu, kCheckInput, 9); });
    first.join();
    second.join();
    EXPECT_EQ(results[0], 0x340BC6D9u);
    EXPECT_EQ(results[1], 0x340BC6D9u);
}

}  // namespace
