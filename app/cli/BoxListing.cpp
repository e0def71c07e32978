#include "app/cli/BoxListing.h"

#include "app/ToolNames.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/Hid.h"
#include "platform/Text.h"

namespace {

// The box's own strings, with their control characters shown as \xNN:
// the form that --serial accepts.
std::string OrDash(const std::wstring& text) {
    return text.empty() ? "-" : platform::ToUtf8(platform::EscapeControlCharacters(text));
}

}  // namespace

size_t ListBoxes(std::ostream& out) {
    // The device list decides what counts as a box, exactly as for a pass;
    // the bus's own listing adds the product name each box reports.
    CDeviceList boxes(kTargetProductId, kToolLogName);
    boxes.Enumerate();
    const std::vector<platform::HidDeviceInfo> interfaces = platform::CurrentHidBackend().Enumerate();
    for (uint32_t i = 0; i < boxes.GetCount(); ++i) {
        const std::shared_ptr<CDevice> box = boxes.GetAt(i);
        std::wstring product;
        for (const platform::HidDeviceInfo& info : interfaces) {
            if (info.path == box->GetDevicePath()) product = info.productString;
        }
        out << OrDash(box->GetSerialNumber()) << '\t' << OrDash(box->GetDevicePath()) << '\t' << OrDash(product)
            << '\n';
    }
    out << std::flush;
    return boxes.GetCount();
}
