// The report descriptor parser of the hidraw backend, fed what a box may put
// in its descriptor.
//
// Two kinds of input, told by the first byte:
//  - raw: any bytes. The parser never reads outside them, and a length it
//    gives is 0 or at least 2 (one data bit and the report-ID byte);
//  - built: a well-formed descriptor of unnumbered input and output items of
//    chosen sizes and counts, pushed and popped, padded with local items and
//    long items. The parser gives exactly the lengths the items add up to, or
//    refuses only a report longer than 65534 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/linux/HidReportDescriptor.h"

using platform::hidraw::ParseReportDescriptor;

namespace {

void Item(std::vector<uint8_t>& out, uint8_t tagType, uint32_t value, int bytes) {
    const uint8_t sizeCode = bytes == 4 ? 3 : static_cast<uint8_t>(bytes);
    out.push_back(static_cast<uint8_t>(tagType | sizeCode));
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int BytesFor(uint32_t value) { return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4; }

void Raw(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes: ASan sees any read past them.
    const std::vector<uint8_t> bytes(data, data + size);
    const auto lengths = ParseReportDescriptor(bytes.data(), bytes.size());
    if (!lengths) return;
    for (uint16_t length : {lengths->input, lengths->output, lengths->feature})
        FUZZ_CHECK(length == 0 || length >= 2, "length %u", length);
}

void Built(FuzzedDataProvider& in) {
    std::vector<uint8_t> d;
    uint64_t inputBits = 0;
    uint64_t outputBits = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    Item(d, 0x04, 0xFF00, 2);  // usage page
    Item(d, 0x08, 1, 1);       // usage
    Item(d, 0xA0, 1, 1);       // collection (application)
    int depth = 1;
    const int steps = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < steps; ++i) {
        switch (in.ConsumeIntegralInRange<int>(0, 8)) {
            case 0:
                size = in.ConsumeIntegralInRange<uint32_t>(0, 64);
                Item(d, 0x74, size, BytesFor(size));
                break;
            case 1:
                count = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 300) : in.ConsumeIntegral<uint32_t>();
                Item(d, 0x94, count, BytesFor(count));
                break;
            case 2:
                Item(d, 0x80, 2, 1);  // input
                inputBits += static_cast<uint64_t>(size) * count;
                break;
            case 3:
                Item(d, 0x90, 2, 1);  // output
                outputBits += static_cast<uint64_t>(size) * count;
                break;
            case 4:
                Item(d, 0xA4, 0, 0);  // push
                stack.emplace_back(size, count);
                break;
            case 5:
                if (stack.empty()) break;
                Item(d, 0xB4, 0, 0);  // pop
                size = stack.back().first;
                count = stack.back().second;
                stack.pop_back();
                break;
            case 6:
                Item(d, 0x08, in.ConsumeIntegral<uint8_t>(), 1);  // usage: changes no length
                break;
            case 7: {
                // A long item: skipped whole, whatever it holds.
                const auto bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 8));
                d.push_back(0xFE);
                d.push_back(static_cast<uint8_t>(bytes.size()));
                d.push_back(in.ConsumeIntegral<uint8_t>());
                d.insert(d.end(), bytes.begin(), bytes.end());
                break;
            }
            case 8:
                Item(d, 0xA0, 0, 1);  // a nested collection, closed at the end
                ++depth;
                break;
        }
    }
    for (; depth > 0; --depth) Item(d, 0xC0, 0, 0);

    const auto lengths = ParseReportDescriptor(d.data(), d.size());
    constexpr uint64_t kMaxBits = (0xFFFFull - 1) * 8;
    if (inputBits > kMaxBits || outputBits > kMaxBits) {
        FUZZ_CHECK(!lengths, "a report of more than 65534 bytes was taken");
        return;
    }
    FUZZ_CHECK(lengths.has_value(), "a well-formed descriptor was refused");
    const uint64_t wantInput = inputBits == 0 ? 0 : (inputBits + 7) / 8 + 1;
    const uint64_t wantOutput = outputBits == 0 ? 0 : (outputBits + 7) / 8 + 1;
    FUZZ_CHECK(lengths->input == wantInput, "input %u, expected %llu", lengths->input,
               static_cast<unsigned long long>(wantInput));
    FUZZ_CHECK(lengths->output == wantOutput, "output %u, expected %llu", lengths->output,
               static_cast<unsigned long long>(wantOutput));
    FUZZ_CHECK(!lengths->inputNumbered, "unnumbered input taken for numbered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        Raw(data + 1, size - 1);
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        Built(in);
    }
    return 0;
}
