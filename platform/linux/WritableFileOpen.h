// The Linux open of a file the tool writes; the rule it applies is
// platform/WritableFile.h's.
#pragma once

#include <string>

#include "platform/SystemErrorText.h"

namespace platform {

enum class WriteStart {
    AtEnd,      // every write appends (O_APPEND); the file keeps what it held
    FromStart,  // the file is emptied once it has passed the rule
};

// Opens `path` (a name in the file system's encoding) for writing: created
// with mode 0644 (before the umask) if missing, opened with O_NOFOLLOW,
// O_NONBLOCK, O_NOCTTY and O_CLOEXEC, relative to its folder, and held to the
// rule both before the open (so a device node or a FIFO is never opened at
// all) and on the opened file (so a name swapped meanwhile is caught).
// Returns the descriptor, or -1 with `reason` saying why.
int OpenWritableFile(const std::string& path, WriteStart start, std::wstring& reason);

}  // namespace platform
