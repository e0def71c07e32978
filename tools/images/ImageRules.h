// The rules that the four firmware images obey before a build embeds them, so
// that a build never carries an image that the update would refuse or
// misplace. zemk_check_images applies them to the image files.
//
//  - a microcontroller image (main program, loader) is at least 300 bytes
//    long, so both header words (0x124, 0x128) lie inside it, and a whole
//    number of 32-bit words, because LOAD sends whole words;
//  - the version word at 0x124 tells the box's mode as the tool reads it: a
//    signed 32-bit value, below 5000 for the loader. So the main program's
//    version lies from 5000 to 0x7FFFFFFF (a larger one would read as a
//    negative number: a loader), and the loader's below 5000, not negative;
//  - the FPGA configuration is at most 0x200000 bytes: the SPIROM data
//    follows it in the SPI flash at 0x200000.
// An empty FPGA or SPIROM image is allowed (the flash write then sends no
// block), with a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace image_rules {

constexpr uint32_t kMinMcuImageSize = 300;
constexpr uint64_t kMaxFpgaSize = 0x200000;

struct Finding {
    bool error = true;  // false: a warning, the image is still embedded
    std::string text;   // one sentence, without the image's path
};

// A main program (`mainProgram` true) or a loader of `size` bytes at `data`.
std::vector<Finding> CheckMicrocontrollerImage(const uint8_t* data, size_t size, bool mainProgram);

// A flash image (FPGA configuration, SPIROM data) of `size` bytes; `what`
// names it in the texts; `maxSize` its limit, if it has one.
std::vector<Finding> CheckFlashImage(const char* what, uint64_t size, std::optional<uint64_t> maxSize);

// True when one of the findings is an error.
bool HasError(const std::vector<Finding>& findings);

}  // namespace image_rules
