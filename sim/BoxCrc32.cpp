/*
 * Feeds each byte into a reflected CRC-32 one bit at a time, with no table and no inversion at
 * either end.
 */
#include "sim/BoxCrc32.h"

namespace sim {

uint32_t BoxCrc32Update(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc;
}

}  // namespace sim
