#include "platform/WritableFile.h"

namespace platform {

std::wstring RefusalOfOpenedFile(const OpenedFileFacts& facts) {
    if (facts.symbolicLink) return L"it is a symbolic link";
    if (!facts.regularFile) return L"it is not a regular file";
    // A second name is a hard link: writing would change a file that is also
    // known, and perhaps owned and read, elsewhere.
    if (facts.linkCount == 0) return L"it was removed while it was being opened";
    if (facts.linkCount != 1) return L"it has more than one name (hard links)";
    if (!facts.ownedByUser && !facts.ownedByFolderOwner) {
        return L"it belongs to neither this user nor the owner of its folder";
    }
    return {};
}

std::unique_ptr<WritableFolder> WritableFolder::OpenFolderOf(const std::filesystem::path& fileName,
                                                             std::wstring* reason) {
    return Open(fileName.parent_path(), reason);
}

std::FILE* OpenWritableFileFromStart(const std::filesystem::path& fileName, std::wstring* reason) {
    const std::unique_ptr<WritableFolder> folder = WritableFolder::OpenFolderOf(fileName, reason);
    if (folder == nullptr) return nullptr;
    return folder->OpenFromStart(fileName.filename(), reason);
}

}  // namespace platform
