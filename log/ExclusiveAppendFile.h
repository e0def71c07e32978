// A file opened for appending that no other opener may share while it is open.
#pragma once

#include <string>

class ExclusiveAppendFile {
public:
    ExclusiveAppendFile() = default;
    ~ExclusiveAppendFile();  // closes the file
    ExclusiveAppendFile(const ExclusiveAppendFile&) = delete;
    ExclusiveAppendFile& operator=(const ExclusiveAppendFile&) = delete;

    // Opens (creating it if needed) the file `name`, a name in the platform's
    // encoding, for appending, and takes the exclusive lock on it. False when
    // the file cannot be opened or another opener holds it; then nothing is
    // held and nothing was created or changed except an empty new file.
    bool Open(const std::string& name);

    // Appends every byte; write errors (a full disk) are not reported.
    void Write(const std::string& bytes);

    // Releases the lock and closes the file. Idempotent.
    void Close();

private:
    int m_fd = -1;
};
