/*
 * Makes a box's LED blink until a line is entered or a stop request arrives, then turns it off and
 * closes the box. It returns kExitDeviceNotDetected when no box is listed or the box does not
 * open, with the last device log lines as the reason.
 */
#include "app/cli/IdentifyBox.h"

#include "app/StatusTexts.h"
#include "app/cli/TerminalFrontEnd.h"
#include "app/cli/ToolNames.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/LineOrStop.h"
#include "platform/Text.h"

namespace {

constexpr size_t kReasonLines = 3;  // the last log lines say why the box did not open

}  // namespace

int IdentifyBox(const std::string& serialNumber, std::ostream& out, std::ostream& err, platform::InputHandle input,
                const platform::StopRequest* stop) {
    CDeviceList boxes(kTargetProductId, kToolLogName);
    boxes.Enumerate();
    if (boxes.GetCount() == 0) {
        out << platform::ToUtf8(status_text::kDeviceNotDetected) << '\n' << std::flush;
        err << "No ZEMK R4 B box with serial number " << serialNumber
            << " was found on the USB bus ('--list' shows the boxes present).\n";
        return kExitDeviceNotDetected;
    }
    // The box used is the first entry the device list enumerated.
    const std::shared_ptr<CDevice> box = boxes.GetAt(0);
    if (box->Open() < 0) {
        out << platform::ToUtf8(status_text::kDeviceNotDetected) << '\n' << std::flush;
        err << "The box " << serialNumber << " was found but could not be opened. The device log ends with:\n";
        const std::deque<CString> log = box->GetLogLines();
        // At most the last kReasonLines lines are printed: with 5 log lines, i runs from 2 to 4;
        // with 2, from 0.
        for (size_t i = log.size() > kReasonLines ? log.size() - kReasonLines : 0; i < log.size(); ++i) {
            err << "  " << platform::ToUtf8(log[i]) << '\n';
        }
        return kExitDeviceNotDetected;
    }
    box->BlinkLED(true);
    out << "The LED of box " << serialNumber << " is blinking. Press Enter (or Ctrl+C) to stop it.\n" << std::flush;
    // This blocks until Enter or a stop; either way the LED is turned off and the box is closed
    // afterwards.
    platform::WaitForLineOrStop(input, stop);
    box->BlinkLED(false);
    box->Close();
    out << "The LED of box " << serialNumber << " has stopped blinking.\n" << std::flush;
    return kExitSucceeded;
}
