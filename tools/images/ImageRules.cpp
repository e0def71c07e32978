/*
 * Applies the firmware image rules to bytes and sizes and returns findings instead of printing
 * them. zemk_check_images adds the path to each finding and turns any error into its exit status
 * through HasError. CheckMicrocontrollerImage stops at a null or too-short image, because the
 * version word could not be read. Otherwise it reports a bad word count and a bad version
 * together. CheckFlashImage looks only at the size.
 */
#include "tools/images/ImageRules.h"

namespace image_rules {

namespace {

// The version word spans 0x124..0x127, and the load word 0x128..0x12B ends at byte 299, so 300
// bytes hold both.
constexpr size_t kVersionOffset = 0x124;
constexpr int32_t kLoaderVersionLimit = 5000;

// Little-endian: bytes 88 13 00 00 give 0x1388, which is 5000. The caller keeps offset + 4 within
// the data.
uint32_t U32LE(const uint8_t* bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

std::vector<Finding> CheckMicrocontrollerImage(const uint8_t* data, size_t size, bool mainProgram) {
    const std::string what = mainProgram ? "main program" : "loader";
    std::vector<Finding> findings;
    // A null pointer gets the same too-short finding, quoting whatever size was passed.
    if (data == nullptr || size < kMinMcuImageSize) {
        findings.push_back({true, what + " image is " + std::to_string(size) +
                                      " bytes; a microcontroller image must be at least 300 bytes"});
        return findings;
    }
    // No early return here, so the version is still checked and both errors can be reported.
    if (size % 4 != 0) {
        findings.push_back({true, what + " image is " + std::to_string(size) +
                                      " bytes; a microcontroller image must be a whole number of 32-bit words"});
    }
    const uint32_t version = U32LE(data, kVersionOffset);
    // The box reports this word as its version, and the tool reads it as a
    // signed number: the rule must read it the same way.
    const auto asRead = static_cast<int32_t>(version);
    // For example, 0x80000000 reads as −2147483648, below 5000, so the main program is refused
    // although its unsigned value is large.
    if (mainProgram && asRead < kLoaderVersionLimit) {
        findings.push_back(
            {true, "main program version (u32 at 0x124) is " + std::to_string(version) +
                       "; it must be from 5000 to 2147483647, or the box would be taken for its loader"});
    }
    // The loader's reading must lie from 0 to 4999; a negative reading is refused as well.
    if (!mainProgram && (asRead >= kLoaderVersionLimit || asRead < 0)) {
        findings.push_back({true, "loader version (u32 at 0x124) is " + std::to_string(version) +
                                      "; it must be below 5000, or the loader would be taken for a main program"});
    }
    return findings;
}

std::vector<Finding> CheckFlashImage(const char* what, uint64_t size, std::optional<uint64_t> maxSize) {
    std::vector<Finding> findings;
    // An empty image is only a warning, with error false, so HasError ignores it.
    if (size == 0)
        findings.push_back({false, std::string(what) + " image is empty; its flash write will send no data"});
    // No maxSize means no limit, as for SPIROM. A size exactly equal to the limit passes.
    if (maxSize && size > *maxSize) {
        findings.push_back(
            {true, std::string(what) + " image is " + std::to_string(size) +
                       " bytes; it must be at most 0x200000 (2097152) bytes, where the SPIROM data begins"});
    }
    return findings;
}

// An empty list of findings has no error, so this returns false.
bool HasError(const std::vector<Finding>& findings) {
    for (const Finding& finding : findings) {
        if (finding.error) return true;
    }
    return false;
}

}  // namespace image_rules
