/*
 * Turns a box key into a stable name stem that is safe as a file name, and keeps the locks of
 * simulated boxes inside the process. The stem keeps up to 48 plain characters of the key's UTF-8
 * and adds an FNV-1a 64 hash of all of it, so two keys that share a prefix or differ only in
 * replaced characters still get different names. Simulated locks are a set of keys guarded by one
 * mutex.
 */
#include "platform/DeviceLockKey.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/Text.h"

namespace platform {

namespace {

constexpr size_t kReadablePartMax = 48;  // characters of the key kept in the name
constexpr std::wstring_view kSimulatedPrefix = L"sim:";

uint64_t Fnv1a64(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::mutex g_simulatedLock;
std::set<std::wstring> g_simulatedHeld;

}  // namespace

std::string DeviceLockNameStem(const std::wstring& boxKey) {
    const std::string utf8 = ToUtf8(boxKey);
    std::string readable;
    for (char c : utf8) {
        // The limit counts UTF-8 bytes, not characters: each byte of a non-ASCII character becomes
        // its own '_', so "ä" gives "__".
        if (readable.size() == kReadablePartMax) break;
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        readable += plain ? c : '_';
    }
    char hash[17];
    // 16 hex digits and the terminating NUL fill the 17 bytes exactly.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(utf8)));
    return readable + '-' + hash;
}

bool IsSimulatedBoxKey(const std::wstring& boxKey) { return boxKey.starts_with(kSimulatedPrefix); }

bool TakeSimulatedBoxLock(const std::wstring& boxKey) {
    std::lock_guard<std::mutex> guard(g_simulatedLock);
    // insert reports false when the key is already in the set, so a second taker is refused until
    // Release erases it.
    return g_simulatedHeld.insert(boxKey).second;
}

void ReleaseSimulatedBoxLock(const std::wstring& boxKey) {
    std::lock_guard<std::mutex> guard(g_simulatedLock);
    g_simulatedHeld.erase(boxKey);
}

}  // namespace platform
