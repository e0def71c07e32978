/*
 * Lists the boxes a pass would find, without changing them. The device list's enumeration decides
 * which boxes are listed and in what order. A second HID enumeration, by vendor and product id,
 * supplies the product name each box reports, matched by device path. Each box gives one
 * tab-separated line on `out` and, when an event stream is given, a box-listed event.
 */
#include "app/inspect/BoxListing.h"

#include "app/events/EventStream.h"
#include "app/pass/ToolNames.h"
#include "app/terminal/BoxText.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/Hid.h"
#include "platform/Text.h"

size_t ListBoxes(std::ostream& out, EventStream* events) {
    // The device list decides what counts as a box, exactly as for a pass;
    // the bus's own listing adds the product name each box reports.
    CDeviceList boxes(kTargetProductId, kToolLogName);
    boxes.Enumerate();
    const std::vector<platform::HidDeviceInfo> interfaces =
        platform::CurrentHidBackend().Enumerate(kMakerVendorId, kTargetProductId);
    for (uint32_t i = 0; i < boxes.GetCount(); ++i) {
        const std::shared_ptr<CDevice> box = boxes.GetAt(i);
        std::wstring product;
        for (const platform::HidDeviceInfo& info : interfaces) {
            // Matched by device path. With several matches the last one wins; with none, `product`
            // stays empty and the line shows a dash.
            if (info.path == box->GetDevicePath()) product = info.productString;
        }
        if (events != nullptr) {
            const EventBox named{Shown(box->GetSerialNumber()), Shown(box->GetBoxIdentity().port)};
            events->Emit("box-listed", named,
                         JsonFields()
                             .TextOrNull("devicePath", Shown(box->GetDevicePath()))
                             .TextOrNull("product", Shown(product)));
        }
        out << ShownOrDash(box->GetSerialNumber()) << '\t' << ShownOrDash(box->GetDevicePath()) << '\t'
            << ShownOrDash(product) << '\n';
    }
    out << std::flush;
    // The count is that of the device list, even when the bus listing holds more or fewer
    // interfaces.
    return boxes.GetCount();
}
