// What the operating system adds to --doctor: the checks that only it can
// make (Linux: the udev rule, each hidraw node's access and why it is
// refused, the USB power setting, the lock folder; Windows: none beyond the
// shared ones), and whether the tool may write into a folder. Each check's
// result is a finding: data first, printed (or sent elsewhere) by the caller.
// A probe opens no box, sends nothing and changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Hid.h"

namespace platform {

struct DoctorFinding {
    // Which check: "udev-rule", "node-access", "autosuspend", "lock-folder",
    // "log-folder", "sleep-inhibitor", "listed", "hid-open", "box-lock",
    // "program", "indistinguishable", "platform".
    std::string check;
    enum class Verdict { Ok, Note, Blocks } verdict = Verdict::Ok;
    std::string serial;  // when the finding is about one box; else empty
    std::string port;    // where that box is plugged in, when known
    std::string found;   // what the check found, one line
    std::string fix;     // the exact fix when it blocks an update (lines without line feeds at the end); else empty
};

class DoctorProbe {
public:
    virtual ~DoctorProbe() = default;

    // The system's checks, and those of each target interface listed now
    // (`listed`, as the HID backend lists them).
    virtual std::vector<DoctorFinding> CheckSystem(const std::vector<HidDeviceInfo>& listed) = 0;

    // Empty when this user may create files in `folder` (already opened as
    // platform::WritableFolder does); otherwise why not. Creates nothing
    // that stays behind.
    virtual std::string FolderWriteProblem(const std::filesystem::path& folder) = 0;
};

// The platform's own probe, for the boxes of this vendor and product ID.
std::unique_ptr<DoctorProbe> MakeDoctorProbe(uint16_t vendorId, uint16_t productId);

}  // namespace platform
