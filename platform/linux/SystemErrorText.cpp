#include "platform/SystemErrorText.h"

#include <cstring>

#include "platform/Text.h"

namespace platform {

std::wstring SystemErrorText(int error) {
    char buffer[256];
    return FromUtf8(strerror_r(error, buffer, sizeof buffer));  // the GNU form returns the text
}

}  // namespace platform
