#include "transfer/Crc32.h"

namespace {

// Process-wide, built on first use by the one thread that computes CRCs.
uint32_t g_table[256];
bool g_tableBuilt = false;

void BuildTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_table[i] = c;
    }
    g_tableBuilt = true;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int32_t length) {
    if (!g_tableBuilt) BuildTable();
    for (int32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ g_table[(crc ^ data[i]) & 0xFFu];
    return crc;
}
