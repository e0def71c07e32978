// The embedded images on Windows: resources of type "BINARY" in the program's
// own executable (Images.rc), listed in the table that LoadUpdateImage
// searches. A resource that is missing, or of size 0, is an empty entry, which
// LoadUpdateImage gives as the empty view.
#include "res/windows/ImageResource.h"

#include "platform/windows/WindowsApi.h"

namespace {

constexpr const wchar_t* kResourceType = L"BINARY";

}  // namespace

UpdateImage FindImageResource(const wchar_t* name) {
    // The executable's own module: the resources are linked into every program.
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, name, kResourceType);
    if (found == nullptr) return UpdateImage{};
    const DWORD size = SizeofResource(module, found);
    if (size == 0) return UpdateImage{};
    const HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return UpdateImage{};
    // Never freed: a module's resources stay mapped while the module is loaded.
    const void* data = LockResource(loaded);
    if (data == nullptr) return UpdateImage{};
    return UpdateImage{static_cast<const uint8_t*>(data), static_cast<uint32_t>(size)};
}

const EmbeddedResourceTable& BuiltInResources() {
    static const UpdateImage images[] = {FindImageResource(IDR_R4B_FIRMWARE), FindImageResource(IDR_R4B_LOADER),
                                         FindImageResource(IDR_R4B_FPGA), FindImageResource(IDR_R4B_SPIROM)};
    static const EmbeddedResource entries[] = {
        {kResourceType, IDR_R4B_FIRMWARE, images[0].data, images[0].size},
        {kResourceType, IDR_R4B_LOADER, images[1].data, images[1].size},
        {kResourceType, IDR_R4B_FPGA, images[2].data, images[2].size},
        {kResourceType, IDR_R4B_SPIROM, images[3].data, images[3].size},
    };
    static const EmbeddedResourceTable table{entries, sizeof entries / sizeof entries[0]};
    return table;
}
