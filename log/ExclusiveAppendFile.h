// A file opened for appending that no other opener may share while it is open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class ExclusiveAppendFile {
public:
    ExclusiveAppendFile() = default;
    ~ExclusiveAppendFile();  // closes the file, without cutting it back
    ExclusiveAppendFile(const ExclusiveAppendFile&) = delete;
    ExclusiveAppendFile& operator=(const ExclusiveAppendFile&) = delete;

    // Opens (creating it if needed) the file `name` for appending, and takes
    // the exclusive lock on it. The file is opened the safe way and held to the rule of platform/WritableFile.h
    // (no link, no FIFO or device, one name, owned by the user or the folder's
    // owner). False when the file cannot be opened, is refused or another
    // opener holds it; then `reason` says why, nothing is held and nothing was
    // created or changed except an empty new file.
    bool Open(const std::filesystem::path& name, std::wstring* reason);

    // Appends every byte. False, with `reason`, when any byte could not be
    // written (a full disk, a file-size limit, an I/O error).
    bool Write(const std::string& bytes, std::wstring* reason);

    // Closes the file. False, with `reason`, when the system reports an error
    // on closing it (data that did not reach the disk); CutBack can still
    // undo the appended bytes then. Idempotent.
    bool Close(std::wstring* reason);

    // Returns the file to the length it had when Open took it, also after a
    // Close that failed, and closes it. False when the length could not be set.
    bool CutBack();

private:
    void CloseAll();

    // The platform's handles of the file: a descriptor on Linux, a HANDLE on
    // Windows; kClosed when there is none.
    static constexpr intptr_t kClosed = -1;
    intptr_t m_file = kClosed;
    // A second handle of the same open file, kept until the file is known to
    // be complete: on Linux it holds the lock; it lets CutBack reach the file
    // after a failed close.
    intptr_t m_spare = kClosed;
    uint64_t m_lengthAtOpen = 0;
};
