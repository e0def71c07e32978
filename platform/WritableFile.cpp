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

}  // namespace platform
