/*
 * Builds a box's trace path in the trace file's folder: the stem, the serial and the port made
 * safe, the pass number when it is not 0, then the extension, so "wire.txt" becomes
 * "wire-SN0001-1-7.txt".
 */
#include "app/fleet/BoxTraceName.h"

#include "log/LogFileName.h"
#include "platform/FileNames.h"

std::filesystem::path BoxTraceName(const std::filesystem::path& traceFile, const CString& serialNumber,
                                   const CString& port, size_t passNumber) {
    const CString stem = platform::PathText(traceFile.stem());
    const CString extension = platform::PathText(traceFile.extension());
    CString name = stem + L"-" + SafeFileNamePart(serialNumber) + L"-" + SafeFileNamePart(port);
    if (passNumber != 0) name += L"-" + std::to_wstring(passNumber);
    name += extension;
    return traceFile.parent_path() / platform::PathFromText(name);
}
