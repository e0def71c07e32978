// The box's own CRC-32 (reflected, polynomial 0xEDB88320), computed bit by
// bit. It is deliberately independent of the tool's table routine: a fault in
// one must not hide the same fault in the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Feeds `length` bytes into the running value `crc` and returns the new
// running value. Neither inverts: callers start from 0xFFFFFFFF and put the
// complement of the final value on the wire.
uint32_t BoxCrc32Update(uint32_t crc, const uint8_t* data, size_t length);

}  // namespace sim
