// What every platform's DeviceLock shares: the stable, safe name stem of a
// box's key (the lock file's name on Linux, the lock object's on Windows)
// and the in-process locks of simulated boxes.
#pragma once

#include <string>

namespace platform {

// "<readable part>-<16 hex digits>": at most 48 characters of the key's UTF-8
// with every character but [A-Za-z0-9.-] as '_', then FNV-1a 64 of the whole
// key (stable across builds and runs, unlike std::hash, so two versions of
// the tool agree on the lock of a box).
std::string DeviceLockNameStem(const std::wstring& boxKey);

// A box of the simulated bus lives in one process: its lock is a set of keys.
bool IsSimulatedBoxKey(const std::wstring& boxKey);
bool TakeSimulatedBoxLock(const std::wstring& boxKey);  // false: held already
void ReleaseSimulatedBoxLock(const std::wstring& boxKey);

}  // namespace platform
