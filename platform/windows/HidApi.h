// The HID class driver's and SetupAPI's declarations, in one place: the HID
// headers are C headers without linkage guards of their own, so they are
// included as C here and nowhere else.
#pragma once

#include "platform/windows/WindowsApi.h"

#include <setupapi.h>

extern "C" {
#include <hidsdi.h>  // first: it brings the types that hidpi.h uses

#include <hidpi.h>
}
