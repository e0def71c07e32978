// A private folder for one test, made fresh under the system's temporary
// folder and removed with everything in it when the test ends. Portable: a
// random name created with create_directory, which fails rather than reuse a
// folder that exists, so two tests (or two runs) never share one.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testing_support {

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix) {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) m_path = candidate;
        }
        // For the owner alone (mkdtemp's 0700 on Linux; on Windows it only clears read-only).
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (m_entered) std::filesystem::current_path(m_previous, ignored);
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty when no folder could be made.
    const std::filesystem::path& Path() const { return m_path; }

    // Makes the folder the current directory until the object goes.
    void Enter() {
        if (!m_entered) m_previous = std::filesystem::current_path();
        m_entered = true;
        std::filesystem::current_path(m_path);
    }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
    bool m_entered = false;
};

}  // namespace testing_support
