// --doctor on Windows: the HID class's listing, the open and the lock are
// the shared checks' (app/doctor); what is left to the system is whether the
// log folder takes a file. A box's lock is a named mutex (no lock folder),
// and there is no rule to install: the HID class gives every user the box.
#include "platform/DoctorProbe.h"

#include <string>

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"
#include "platform/windows/WindowsErrorText.h"

namespace platform {

namespace {

class WindowsDoctorProbe final : public DoctorProbe {
public:
    std::vector<DoctorFinding> CheckSystem(const std::vector<HidDeviceInfo>& /*listed*/) override { return {}; }

    // A file of a name no one else uses, created new and deleted by the
    // system when its one handle closes: nothing stays behind, and nothing
    // else under that name can be touched.
    std::string FolderWriteProblem(const std::filesystem::path& folder) override {
        const std::wstring name = L".zemk-r4b-update-doctor-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::GetTickCount64()) + L".tmp";
        const std::filesystem::path path = folder.empty() ? std::filesystem::path(name) : folder / name;
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return "this user may not create files in it: " + ToUtf8(WindowsErrorText(::GetLastError()));
        }
        ::CloseHandle(file);
        return {};
    }
};

}  // namespace

std::unique_ptr<DoctorProbe> MakeDoctorProbe(uint16_t /*vendorId*/, uint16_t /*productId*/) {
    return std::make_unique<WindowsDoctorProbe>();
}

}  // namespace platform
