// What someone can leave under the name of a file the tool is about to write,
// on Windows: the cases that the log file and the wire trace must both
// refuse without touching what the name leads to.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows/WindowsApi.h"

namespace planted_windows {

enum class Kind {
    HardLink,          // a second name of a file kept elsewhere
    LinkToAFile,       // a symbolic link: the target would be appended to or emptied
    DanglingLink,      // a symbolic link to nothing: the target would be created
    Directory,         // not a file at all
};

struct Case {
    const char* name;
    Kind kind;
    const wchar_t* reason;  // the refusal the tool gives
};

inline constexpr Case kCases[] = {
    {"HardLink", Kind::HardLink, L"it has more than one name (hard links)"},
    {"LinkToAFile", Kind::LinkToAFile, L"it is a symbolic link"},
    {"DanglingLink", Kind::DanglingLink, L"it is a symbolic link"},
    {"Directory", Kind::Directory, L"it is not a regular file"},
};

inline std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

inline constexpr char kVictimContents[] = "someone else's data\n";

inline std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plants `kind` at `name` inside `folder`, with the file "victim" beside it.
class PlantedName {
public:
    PlantedName(Kind kind, const std::filesystem::path& folder, const std::wstring& name)
        : m_path(folder / name), m_victim(folder / L"victim"), m_target(folder / L"link-target") {
        std::ofstream(m_victim, std::ios::binary) << kVictimContents;
        switch (kind) {
            case Kind::HardLink:
                m_made = ::CreateHardLinkW(m_path.c_str(), m_victim.c_str(), nullptr) != 0;
                break;
            case Kind::LinkToAFile:
                m_made = ::CreateSymbolicLinkW(m_path.c_str(), m_victim.c_str(), 0) != 0;
                break;
            case Kind::DanglingLink:
                m_made = ::CreateSymbolicLinkW(m_path.c_str(), m_target.c_str(), 0) != 0;
                break;
            case Kind::Directory:
                m_made = ::CreateDirectoryW(m_path.c_str(), nullptr) != 0;
                break;
        }
        // A link counts as made only once it is there as a link: wine 8 reports
        // success for CreateSymbolicLinkW and makes nothing.
        const DWORD attributes = ::GetFileAttributesW(m_path.c_str());
        if (kind == Kind::LinkToAFile || kind == Kind::DanglingLink) {
            m_made = m_made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }
    }
    PlantedName(const PlantedName&) = delete;
    PlantedName& operator=(const PlantedName&) = delete;

    // False when this system or user cannot make it (symbolic links need a privilege).
    bool Made() const { return m_made; }
    const std::filesystem::path& Path() const { return m_path; }

    // Nothing the planted name leads to was changed or created.
    bool LeftAlone() const {
        std::error_code ignored;
        return Contents(m_victim) == kVictimContents && !std::filesystem::exists(m_target, ignored);
    }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_victim;
    std::filesystem::path m_target;
    bool m_made = false;
};

}  // namespace planted_windows
