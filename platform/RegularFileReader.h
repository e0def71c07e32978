// A file of outside input that the tool reads through (a wire trace to
// replay): opened for reading without blocking, whatever the name turns out
// to be when it is opened, and read only when what the open returned is a
// regular file.
//
// A check of the name before the open (the caller's) is not enough on its
// own: a FIFO swapped in under the name meanwhile would stall a plain open
// until a writer came. Each platform's open (platform/<os>/RegularFileReader)
// never waits and never makes the file the tool's controlling terminal; the
// check that follows it looks at the opened file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class RegularFileReader {
public:
    enum class OpenResult {
        Opened,
        NotRegularFile,  // a FIFO, a device, a directory, a socket ...: opened without waiting and closed again
        Failed,          // `reason` says why (the system's words)
    };

    RegularFileReader();
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    OpenResult Open(const std::filesystem::path& fileName, std::wstring& reason);

    // The size of the opened file, as the open found it (it may still grow).
    uint64_t Size() const;

    // Reads up to `size` bytes into `buffer`: `got` is the count, 0 at the end
    // of the file. False on a read that failed, with `reason`.
    bool Read(void* buffer, size_t size, size_t& got, std::wstring& reason);

private:
    struct Handle;  // each platform's own
    std::unique_ptr<Handle> m_handle;
};

}  // namespace platform
