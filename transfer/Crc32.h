// CRC-32, reflected, polynomial 0xEDB88320, table-driven. No inversion inside:
// callers start from 0xFFFFFFFF and use the complement of the result, which
// then is the standard CRC-32 (zlib, ISO-HDLC).
#pragma once

#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int32_t length);
