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

// Opens the folder `path` as named (links on the way followed; empty: the
// current directory) with O_PATH, O_DIRECTORY and O_CLOEXEC, for creating
// files relative to it. Returns the descriptor, or -1 with `reason` saying why.
int OpenWritableFolder(const std::string& path, std::wstring& reason);

// Opens the file `name` (one name, no folder part) in the open folder
// `folder` for writing: created with mode 0644 (before the umask) if missing,
// opened with openat and O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC, and
// held to the rule both before the open (so a device node or a FIFO is never
// opened at all) and on the opened file (so a name swapped meanwhile is
// caught), with the owner of `folder` as the folder's owner. Returns the
// descriptor, or -1 with `reason` saying why.
int OpenWritableFileIn(int folder, const std::string& name, WriteStart start, std::wstring& reason);

// OpenWritableFileIn in the folder that holds `path` (a name in the file
// system's encoding), opened once for this call.
int OpenWritableFile(const std::string& path, WriteStart start, std::wstring& reason);

}  // namespace platform
