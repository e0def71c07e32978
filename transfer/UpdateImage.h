// A borrowed, read-only view of one embedded firmware image, and the header
// words of the microcontroller images.
#pragma once

#include <cstdint>

struct UpdateImage {
    const uint8_t* data = nullptr;  // points into the executable; never freed
    uint32_t size = 0;              // bytes; 0 with data null = empty view
};

constexpr uint32_t kImageVersionOffset = 0x124;      // `version`, u32 LE
constexpr uint32_t kImageLoadAddressOffset = 0x128;  // `loadAddress`, u32 LE (loader)
constexpr uint32_t MinImageSize = 0x12C;             // both header words inside
constexpr int32_t LoaderVersionLimit = 5000;         // below: the loader

// Header words; the image must be at least MinImageSize bytes.
uint32_t ImageVersion(const UpdateImage& image);
uint32_t ImageLoadAddress(const UpdateImage& image);

// "%d.%d.%d" parts of a version number.
struct VersionParts {
    uint32_t major, minor, patch;
};
VersionParts SplitVersion(uint32_t version);

// The names of the four embedded images (resource type "BINARY").
constexpr const wchar_t* IDR_R4B_FIRMWARE = L"IDR_R4B_FIRMWARE";
constexpr const wchar_t* IDR_R4B_LOADER = L"IDR_R4B_LOADER";
constexpr const wchar_t* IDR_R4B_FPGA = L"IDR_R4B_FPGA";
constexpr const wchar_t* IDR_R4B_SPIROM = L"IDR_R4B_SPIROM";

// Looks an image up by name among the program's embedded resources of type
// "BINARY": the view, or the empty view when the lookup fails.
UpdateImage LoadUpdateImage(const wchar_t* name);

// The table that LoadUpdateImage searches. The build's embedded table is the
// default; a test may install its own (null restores the default).
struct EmbeddedResource {
    const wchar_t* type;  // L"BINARY"
    const wchar_t* name;
    const uint8_t* data;
    uint32_t size;
};
struct EmbeddedResourceTable {
    const EmbeddedResource* entries;
    uint32_t count;
};
const EmbeddedResourceTable& BuiltInResources();
void SetResourceTable(const EmbeddedResourceTable* table);
