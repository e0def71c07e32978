/*
 * Maps an answer's command code to the response event it sets, one case per code, so the operation
 * waiting on that code can be woken. A code not listed gives None and sets no event.
 */
#include "device/ResponseRoute.h"

#include "device/Device.h"

ResponseRoute RouteOfResponse(uint8_t code) {
    switch (code) {
        case kCodeIICR:
            return ResponseRoute::IICR;
        case kCodeIICW:
            return ResponseRoute::IICW;
        case kCodeGPIOW:
            return ResponseRoute::GPIOW;
        case kCodeGPIOR:
            return ResponseRoute::GPIOR;
        case kCodeSPIW:
            return ResponseRoute::SPIW;
        case kCodeSPIR:
            return ResponseRoute::SPIR;
        case kCodeLOAD:
            return ResponseRoute::LOAD;
        case kCodeVER:
            return ResponseRoute::VER;
        case kCode100:
            return ResponseRoute::Code100;
        case kCode101:
            return ResponseRoute::Code101;
        // Code 102 takes the FLW2 route, so a flash write waiting on its event also accepts the
        // box's 102 answers.
        case kCode102:
            return ResponseRoute::FLW2;
        case kCodeFLW2:
            return ResponseRoute::FLW2;
        default:
            return ResponseRoute::None;  // also RESET (15): nobody awaits its answer
    }
}
