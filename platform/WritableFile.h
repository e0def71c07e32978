// Files the tool writes (the device log file, the wire trace, the report):
// what the tool requires of such a file before it writes a byte, the folder
// they are written into, and the trace's and the report's opens.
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
// The folder is opened once, as the user named it (links and reparse points
// on the way are followed: a synced Documents folder or a mount point is a
// reparse point too), and the file is created relative to that open folder,
// never by its whole path again: a folder renamed or swapped for a link
// after it was opened cannot redirect the file. Only the file's own name in
// the folder is held to the rule.
//
// The rule is shared; each platform's open (platform/<os>/WritableFileOpen)
// gathers the facts and applies it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// A folder held open for the files the tool writes into it. Not copied;
// its methods may be called from several threads at once.
class WritableFolder {
public:
    // Opens `folder` as named; an empty path is the current directory. Null
    // when it cannot be opened or is not a folder; `reason` (if given) then
    // says why, in the system's words.
    static std::unique_ptr<WritableFolder> Open(const std::filesystem::path& folder, std::wstring* reason);
    // The folder that holds `fileName`: its parent, or the current directory
    // for a bare name.
    static std::unique_ptr<WritableFolder> OpenFolderOf(const std::filesystem::path& fileName, std::wstring* reason);

    ~WritableFolder();
    WritableFolder(const WritableFolder&) = delete;
    WritableFolder& operator=(const WritableFolder&) = delete;

    // The folder as it was named (empty: the current directory).
    const std::filesystem::path& Path() const { return m_path; }

    // The file `name` (one name, no folder part) in this folder, opened for
    // writing from its start: created if missing (mode 0644 before the
    // umask), emptied only once it has passed the rule above. Null when it
    // cannot be opened or is refused; `reason` then says why (the system's
    // words, or the rule's). The stream's descriptor is not inherited by
    // programs the tool starts.
    std::FILE* OpenFromStart(const std::filesystem::path& name, std::wstring* reason) const;

    // Replaces the file `name` in this folder with one that holds `bytes`,
    // all at once: the bytes go into a new file created exclusively in this
    // folder under a temporary name (".<name>.<random>.tmp"), which is
    // flushed to the disk and then renamed to `name` within the folder. A
    // reader finds the earlier file or the new one whole, never a part. A
    // file already at `name` must pass the rule (it is replaced, never
    // written through); the new one keeps its permission bits (Linux). On
    // Windows the rename fails while another program holds the file open
    // without sharing its deletion. False, with `reason`, when any step
    // fails: `name` is then as it was and no temporary file stays.
    bool ReplaceWhole(const std::filesystem::path& name, std::string_view bytes, std::wstring* reason) const;

private:
    WritableFolder(intptr_t handle, std::filesystem::path path) : m_handle(handle), m_path(std::move(path)) {}

    // The platform's handle of the open folder: a descriptor on Linux, a
    // HANDLE on Windows.
    intptr_t m_handle;
    std::filesystem::path m_path;
};

// Opens `fileName` for writing from its start: OpenFromStart in the folder
// that holds it (WritableFolder::OpenFolderOf).
std::FILE* OpenWritableFileFromStart(const std::filesystem::path& fileName, std::wstring* reason);

}  // namespace platform
