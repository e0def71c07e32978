#include "app/fleet/BoxTraceName.h"

#include "log/LogFileName.h"
#include "platform/FileNames.h"

std::filesystem::path BoxTraceName(const std::filesystem::path& traceFile, const CString& serialNumber,
                                   const CString& port) {
    const CString stem = platform::PathText(traceFile.stem());
    const CString extension = platform::PathText(traceFile.extension());
    const CString name = stem + L"-" + SafeFileNamePart(serialNumber) + L"-" + SafeFileNamePart(port) + extension;
    return traceFile.parent_path() / platform::PathFromText(name);
}
