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

// Opens the folder `path` as named (reparse points on the way followed;
// empty: the current directory) with FILE_FLAG_BACKUP_SEMANTICS, shared with
// every other opener (it may still be renamed or removed), for opening files
// relative to it. Returns the handle, or INVALID_HANDLE_VALUE with `reason`
// saying why ("Not a directory" for a file).
HANDLE OpenWritableFolder(const std::filesystem::path& path, std::wstring& reason);

// Opens the file `name` (one name, no folder part) in the open folder
// `folder` (named `folderPath`, for the name Win32 would give the file) for
// writing: created if missing, relative to the folder handle (a folder
// renamed or replaced by a link after it was opened cannot redirect it),
// never inherited by programs the tool starts, opened as
// FILE_FLAG_OPEN_REPARSE_POINT does (a symbolic link or junction at the name
// is opened itself and refused, never followed), and held to the rule both
// before the open (a directory or a link at the name is not opened for
// writing at all; a device name such as NUL is not opened at all) and on the
// opened file (a name swapped meanwhile is caught): anything but a disk file,
// a reparse point, a directory or a file with more than one name is refused.
// Windows grants files by their access lists, not by owner, so the owner
// part of the rule does not apply. Returns the handle, or
// INVALID_HANDLE_VALUE with `reason` saying why (the rule's words or
// WindowsErrorText's).
HANDLE OpenWritableFileIn(HANDLE folder, const std::filesystem::path& folderPath, const std::wstring& name,
                          WriteStart start, FileSharing sharing, std::wstring& reason);

// OpenWritableFileIn in the folder that holds `path`, opened once for this call.
HANDLE OpenWritableFile(const std::filesystem::path& path, WriteStart start, FileSharing sharing, std::wstring& reason);

}  // namespace platform
