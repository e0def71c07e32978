// Compiled, never run: the chief shared headers bring none of the system
// headers that the Linux side of the platform layer uses (platform/linux):
// shared code names no OS header, and those headers' macros (O_*, ioctl
// numbers, signal names, poll flags) stay out of every shared file. The C++
// library itself brings <unistd.h> and <pthread.h> (for std::thread), so
// those two are not checked. The names are glibc's and the kernel's include
// guards.
#include "app/dialog/DialogMessages.h"
#include "app/doctor/DoctorReport.h"
#include "device/Device.h"
#include "platform/DoctorProbe.h"

#if defined(_FCNTL_H) || defined(_SYS_IOCTL_H) || defined(_SYS_FILE_H) || defined(_SYS_POLL_H) || defined(_PWD_H) || \
    defined(_SIGNAL_H) || defined(_SYS_EVENTFD_H) || defined(_SYS_SIGNALFD_H) || defined(_SYS_STAT_H) ||             \
    defined(_HIDRAW_H) || defined(foosdbushfoo)
#error "a shared header includes a system header of platform/linux"
#endif

// What the shared headers see instead: the Win32 names with their Windows values.
static_assert(S_OK == 0 && TRUE == 1 && WM_UPDATE_STATUS == WM_USER + 100 && IDOK == 1 && IDCANCEL == 2);
