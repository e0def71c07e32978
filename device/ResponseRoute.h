// Which response event an answer sets, by the answer's command code. The
// table is fixed: every operation waits on the event of the code that its
// request carries (FLW2 also accepts the box's code 102).
#pragma once

#include <cstdint>

enum class ResponseRoute {
    None,  // code 0 and every code not listed: no event is set
    VER,
    IICR,
    IICW,
    GPIOW,
    GPIOR,
    SPIW,
    SPIR,
    Code100,
    Code101,
    LOAD,
    FLW2,
};

// The route of an answer with command code `code`.
ResponseRoute RouteOfResponse(uint8_t code);
