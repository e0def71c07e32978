// The lookup of an embedded image by name. Its object goes into the
// zemk_images library (res/<os>) together with the images and the default
// table, BuiltInResources(): whatever calls LoadUpdateImage links zemk_images.
#include <atomic>
#include <cwchar>

#include "transfer/UpdateImage.h"

namespace {

constexpr const wchar_t* kResourceType = L"BINARY";

std::atomic<const EmbeddedResourceTable*> g_table{nullptr};

}  // namespace

void SetResourceTable(const EmbeddedResourceTable* table) { g_table.store(table, std::memory_order_release); }

UpdateImage LoadUpdateImage(const wchar_t* name) {
    const EmbeddedResourceTable* table = g_table.load(std::memory_order_acquire);
    if (table == nullptr) table = &BuiltInResources();
    if (name == nullptr || table->entries == nullptr) return UpdateImage{};
    for (uint32_t i = 0; i < table->count; ++i) {
        const EmbeddedResource& entry = table->entries[i];
        if (entry.type == nullptr || entry.name == nullptr) continue;
        if (std::wcscmp(entry.type, kResourceType) != 0 || std::wcscmp(entry.name, name) != 0) continue;
        // A resource of size 0 counts as a failed lookup, as does a missing one.
        if (entry.data == nullptr || entry.size == 0) return UpdateImage{};
        return UpdateImage{entry.data, entry.size};
    }
    return UpdateImage{};
}
