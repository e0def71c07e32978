// Status values of Open and Close, as the Win32 build knows them (S_OK, E_FAIL).
#pragma once

#include "platform/Win32Types.h"
