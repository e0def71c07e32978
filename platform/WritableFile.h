// Files the tool writes (the device log file, the wire trace): what the tool
// requires of such a file before it writes a byte, and the trace's open.
//
// Each file is opened without following a link at its name, without blocking
// (a FIFO under that name must not stall the tool) and without becoming the
// tool's controlling terminal. Then, on what the open returned (not on the
// name, which may change hands meanwhile), the rule below decides: only a
// regular file with one name, owned by the user the tool runs as or by the
// owner of the folder that holds it. That keeps a tool run as root in a
// folder others can write from appending to, or emptying, a file someone else
// chose; and it lets a run under sudo append to the log that an earlier run
// of the folder's owner left. A refused file is a failed open.
//
// The rule is shared; each platform's open (platform/<os>/WritableFileOpen)
// gathers the facts and applies it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {

// What the system reports about an opened file.
struct OpenedFileFacts {
    bool symbolicLink = false;        // the name itself is a link (seen before the open)
    bool regularFile = false;         // not a directory, FIFO, device, socket, ...
    uint64_t linkCount = 0;           // names the file has in the file system
    bool ownedByUser = false;         // owner is the user the tool runs as
    bool ownedByFolderOwner = false;  // owner is the owner of the folder that holds the file
};

// Empty when the tool may write the file; otherwise why not, in fixed English
// words that complete "Cannot write <file>: ".
std::wstring RefusalOfOpenedFile(const OpenedFileFacts& facts);

// Opens `fileName` for writing from its start: created if missing (mode 0644
// before the umask), emptied only once it has passed the rule above. Null
// when it cannot be opened or is refused; `reason` then says why (the
// system's words, or the rule's). The stream's descriptor is not inherited
// by programs the tool starts.
std::FILE* OpenWritableFileFromStart(const std::filesystem::path& fileName, std::wstring* reason);

}  // namespace platform
