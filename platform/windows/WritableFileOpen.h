// The Windows open of a file the tool writes; the rule it applies is
// platform/WritableFile.h's.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windows/WindowsApi.h"

namespace platform {

enum class WriteStart {
    AtEnd,      // the file keeps what it held; the caller writes at its end
    FromStart,  // the file is emptied once it has passed the rule
};

enum class FileSharing {
    None,     // no other opener at all while the handle is open (the log file)
    Readers,  // others may read it meanwhile (the wire trace)
};

// Opens `path` by its wide name for writing: created if missing, never
// inherited by programs the tool starts, opened with FILE_FLAG_OPEN_REPARSE_POINT
// (a symbolic link or junction at the name is opened itself and refused,
// never followed), and held to the rule both before the open (a directory or
// a link at the name is not opened for writing at all) and on the opened file
// (a name swapped meanwhile is caught): anything but a disk file (NUL, CON, a
// pipe), a reparse point, a directory or a file with more than one name is
// refused. Windows grants files by their access lists, not by owner, so the
// owner part of the rule does not apply. Returns the handle, or
// INVALID_HANDLE_VALUE with `reason` saying why (the rule's words or
// WindowsErrorText's).
HANDLE OpenWritableFile(const std::filesystem::path& path, WriteStart start, FileSharing sharing,
                        std::wstring& reason);

}  // namespace platform
