/*
 * Lists the target boxes from the HID backend with their serial numbers trimmed. It decides when
 * two listings are one physical box or cannot be told apart, and builds an unopened device bound
 * to one listing.
 */
#include "app/fleet/ListedBox.h"

#include "app/pass/ToolNames.h"
#include "device/DeviceIds.h"

std::vector<ListedBox> ListTargetBoxes() {
    std::vector<ListedBox> boxes;
    for (platform::HidDeviceInfo& info : platform::CurrentHidBackend().Enumerate(kMakerVendorId, kTargetProductId)) {
        if (!info.capabilitiesValid) continue;  // the bus lists only the model's IDs
        // The serial is cut at its first NUL and then capped at kMaxSerialChars, so characters
        // after an embedded NUL never reach the device list.
        CString serial = info.serialNumber.substr(0, info.serialNumber.find(L'\0'));
        if (serial.size() > platform::kMaxSerialChars) serial.resize(platform::kMaxSerialChars);
        boxes.push_back(ListedBox{std::move(info), std::move(serial)});
    }
    return boxes;
}

bool CannotTellApart(const ListedBox& a, const ListedBox& b) {
    const bool bothKnown = a.info.box.IsKnown() && b.info.box.IsKnown();
    // On one path, an unknown identity on either side leaves nothing to choose by. With different
    // paths, only a shared known identity makes two listings inseparable.
    if (a.info.path == b.info.path) return !bothKnown || a.info.box.SameBox(b.info.box);
    return bothKnown && a.info.box.SameBox(b.info.box);
}

bool SameBox(const ListedBox& a, const ListedBox& b) {
    if (a.info.box.IsKnown() && b.info.box.IsKnown()) return a.info.box.SameBox(b.info.box);
    return a.info.path == b.info.path;
}

std::shared_ptr<CDevice> MakeBoxDevice(const ListedBox& listed) {
    const platform::HidDeviceInfo& info = listed.info;
    auto box = std::make_shared<CDevice>(
        kToolLogName, HidInterfaceDetail{info.path}, HidAttributes{info.vendorId, info.productId},
        HidCapabilities{info.inputReportLength, info.outputReportLength}, listed.serialNumber);
    if (info.box.IsKnown()) box->ExpectBox(info.box);
    return box;
}
