#include "app/LoaderRecovery.h"

#include <atomic>

namespace {

// Set before the passes start and read as each one starts (on its own thread).
std::atomic<bool> g_loaderRecovery{false};

}  // namespace

bool LoaderRecoveryEnabled() { return g_loaderRecovery.load(); }

ScopedLoaderRecovery::ScopedLoaderRecovery(bool enabled) : m_previous(g_loaderRecovery.exchange(enabled)) {}

ScopedLoaderRecovery::~ScopedLoaderRecovery() { g_loaderRecovery.store(m_previous); }
