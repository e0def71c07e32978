/*
 * Turns a command code into the short name the box's protocol lines show; a code outside
 * CommandCode falls back to its decimal value, so 42 gives "code 42".
 */
#include "sim/BoxRequest.h"

namespace sim {

std::string CommandName(uint8_t code) {
    switch (code) {
        case kCodeIicr:
            return "IICR";
        case kCodeIicw:
            return "IICW";
        case kCodeGpiow:
            return "GPIOW";
        case kCodeGpior:
            return "GPIOR";
        case kCodeSpiw:
            return "SPIW";
        case kCodeSpir:
            return "SPIR";
        case kCodeLoad:
            return "LOAD";
        case kCodeReset:
            return "RESET";
        case kCodeVer:
            return "VER";
        case kCodeFlw2:
            return "FLW2";
        default:
            return "code " + std::to_string(code);
    }
}

}  // namespace sim
