// What another local user can leave under the name of a file the tool is
// about to write, in a folder both can write: the cases that the log file and
// the wire trace must both refuse, without blocking and without touching the
// file that the planted name points to.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace planted {

enum class Kind {
    LinkToAFile,        // the target would be appended to or emptied
    DanglingLink,       // the target would be created where the link points
    FifoWithoutReader,  // a writer's open would wait for a reader forever
    FifoWithReader,     // the open succeeds: only the check after it refuses
    HardLink,           // a second name of someone else's file
    OtherUsersFile,     // a file of a user who is neither the tool's nor the owner of the folder
};

struct Case {
    const char* name;
    Kind kind;
    const char* reason;  // part of the refusal the tool gives
};

inline constexpr Case kCases[] = {
    {"LinkToAFile", Kind::LinkToAFile, "it is a symbolic link"},
    {"DanglingLink", Kind::DanglingLink, "it is a symbolic link"},
    {"FifoWithoutReader", Kind::FifoWithoutReader, "it is not a regular file"},
    {"FifoWithReader", Kind::FifoWithReader, "it is not a regular file"},
    {"HardLink", Kind::HardLink, "it has more than one name"},
    {"OtherUsersFile", Kind::OtherUsersFile, "it belongs to neither this user nor the owner of its folder"},
};

inline std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

constexpr uid_t kOtherUser = 65534;  // "nobody"
inline constexpr char kVictimContents[] = "someone else's data\n";

inline std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plants `kind` at `name` inside `folder` (a private test folder), with the
// victim file "victim" next to it. Removes what it made when it goes.
class PlantedFile {
public:
    PlantedFile(Kind kind, std::filesystem::path folder, const std::string& name)
        : m_folder(std::move(folder)), m_path(m_folder / name) {
        std::ofstream(Victim(), std::ios::binary) << kVictimContents;
        switch (kind) {
            case Kind::LinkToAFile:
                std::filesystem::create_symlink(Victim(), m_path);
                break;
            case Kind::DanglingLink:
                std::filesystem::create_symlink(LinkTarget(), m_path);
                break;
            case Kind::FifoWithoutReader:
                m_made = ::mkfifo(m_path.c_str(), 0666) == 0;
                break;
            case Kind::FifoWithReader:
                m_made = ::mkfifo(m_path.c_str(), 0666) == 0;
                m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                m_made = m_made && m_reader >= 0;
                break;
            case Kind::HardLink:
                std::filesystem::create_hard_link(Victim(), m_path);
                break;
            case Kind::OtherUsersFile:
                std::ofstream(m_path, std::ios::binary) << kVictimContents;
                // As that user itself the tool would own it: nothing planted.
                m_made = ::geteuid() != kOtherUser && ::chown(m_path.c_str(), kOtherUser, kOtherUser) == 0;
                break;
        }
    }
    ~PlantedFile() {
        if (m_reader >= 0) ::close(m_reader);
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        std::filesystem::remove(Victim(), ignored);
        std::filesystem::remove(LinkTarget(), ignored);
    }
    PlantedFile(const PlantedFile&) = delete;
    PlantedFile& operator=(const PlantedFile&) = delete;

    // False when this user cannot plant it (a foreign owner needs root).
    bool Made() const { return m_made; }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Victim() const { return m_folder / "victim"; }
    std::filesystem::path LinkTarget() const { return m_folder / "link-target"; }

    // Nothing the planted name leads to was changed or created.
    bool LeftAlone() const {
        std::error_code ignored;
        if (Contents(Victim()) != kVictimContents) return false;
        if (std::filesystem::exists(LinkTarget(), ignored)) return false;
        if (m_reader >= 0) {
            char byte = 0;
            if (::read(m_reader, &byte, 1) > 0) return false;
        }
        if (std::filesystem::is_regular_file(m_path) && !std::filesystem::is_symlink(m_path) &&
            Contents(m_path) != kVictimContents) {
            return false;
        }
        return true;
    }

    // Lets a writer that waits for a reader of the FIFO go on (a test that
    // would otherwise hang ends with a failure instead).
    void ReleaseWaitingWriter() {
        if (m_reader < 0) m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    bool m_made = true;
    int m_reader = -1;
};

}  // namespace planted
