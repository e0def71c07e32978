// Why the last failed operation of a box failed, as facts: which request and
// step, what went wrong, the block and attempt of a flash write, the bound
// waited, what the box answered. Filled where the failure happens, beside the
// device log (whose lines say what they always said); the pass reads it when
// a stage fails and the terminal, the summary and the report put it in words
// (app/pass/FailureReason.h).
//
// The latest record wins: an operation that fails because an inner one did
// records after it (a box that never came back records that, not the VER of
// its last poll).
#pragma once

#include <cstdint>

#include "platform/Hid.h"

struct BoxFailure {
    enum class Kind {
        None,
        NoAnswer,         // `command`'s `step` got no answer within `boundMs`
        WriteFailed,      // `command`'s `step` could not be sent: the box left the bus or the link failed
        OutOfOrder,       // the answer carried another request's sequence number
        CrcMismatch,      // the box computed another CRC-32 than the tool (`block`, `attempt`)
        LoaderFound,      // VER answered `version`, a loader's (below 5000)
        VersionUnknown,   // VER answered `version`, which is neither a loader's nor a main program's
        NotBack,          // the box did not come back in `expectLoader` mode within `boundMs`
        ReleaseMismatch,  // the release number read back was `readBack`, not what was written
        ImageMissing,     // this build carries no image for the stage (or it cannot be sent)
        NotTargetModel,   // the box is not of the model the stage is for
    };

    Kind kind = Kind::None;
    const char* command = "";   // "VER", "IICR", "LOAD", "FLW2", "RESET" ...
    const char* step = "";      // "start", "data packet", "block end" ...; empty: the request itself
    uint32_t block = 0;         // 1-based; 0: not a flash block
    uint32_t blocks = 0;        // blocks of the flash write
    uint32_t attempt = 0;       // 1-based attempt of the block
    uint32_t boundMs = 0;       // the wait's bound
    uint32_t version = 0;       // LoaderFound, VersionUnknown
    bool expectLoader = false;  // NotBack: the mode waited for
    platform::HidOpenError openError = platform::HidOpenError::None;  // NotBack: what kept it away, if not absence
    uint8_t readBack[4] = {};                                         // ReleaseMismatch: target, major, minor, patch
    bool readBackAnswered = false;
    const char* image = "";  // ImageMissing: "main program", "loader", "FPGA", "SPIROM"
};
