/*
 * Folds bytes into a running CRC-32, one table lookup per byte.
 */
#include "transfer/Crc32.h"

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int32_t length) {
    for (int32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrc32Table[(crc ^ data[i]) & 0xFFu];
    return crc;
}
