#include "platform/SystemErrorText.h"

#include <cstring>

#include "platform/Text.h"

namespace platform {

std::wstring SystemErrorText(int error) {
    char buffer[256] = {};
    if (strerror_s(buffer, sizeof buffer, error) != 0) return Format(L"error %d", error);
    return FromUtf8(buffer);  // the C runtime's texts are ASCII
}

}  // namespace platform
