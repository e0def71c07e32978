/*
 * Reads the current process's open-handle count, private committed bytes and working-set bytes
 * from Windows; a figure whose query fails stays as ProcessFigures starts it.
 */
#include "platform/ProcessFigures.h"

#include "platform/windows/WindowsApi.h"

#include <psapi.h>

namespace platform {

ProcessFigures CurrentProcessFigures() {
    ProcessFigures figures;
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) figures.openHandles = handles;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    // K32GetProcessMemoryInfo: kernel32's own, no psapi.dll needed.
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                sizeof memory)) {
        // Private commit charge, present only in the _EX counters, which the passed size asks for.
        figures.virtualBytes = memory.PrivateUsage;
        figures.residentBytes = memory.WorkingSetSize;
    }
    return figures;
}

}  // namespace platform
