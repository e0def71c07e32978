/*
 * Blinks one box's LED until the user has found it. The box is opened and its LED switched on,
 * then the code waits for Enter, end of input or a stop request. After that the LED is switched
 * off and the box closed. A missing box and one that will not open both print the not-detected
 * status and return its exit code.
 */
#include "app/inspect/IdentifyBox.h"

#include "app/pass/ExitStatus.h"
#include "app/pass/StatusTexts.h"
#include "app/pass/ToolNames.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/OpenFailureReport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/LineOrStop.h"
#include "platform/Text.h"

int IdentifyBox(const std::string& serialNumber, std::ostream& out, std::ostream& err, platform::InputHandle input,
                const platform::StopRequest* stop) {
    CDeviceList boxes(kTargetProductId, kToolLogName);
    boxes.Enumerate();
    if (boxes.GetCount() == 0) {
        out << platform::ToUtf8(status_text::kDeviceNotDetected) << '\n' << std::flush;
        err << NoBoxWithSerialText(serialNumber) << " ('--list' shows the boxes present).\n";
        return kExitDeviceNotDetected;
    }
    // Only the first box is used, since the bus was already narrowed to the requested serial.
    const std::shared_ptr<CDevice> box = boxes.GetAt(0);
    if (box->Open() < 0) {
        out << platform::ToUtf8(status_text::kDeviceNotDetected) << '\n' << std::flush;
        WriteOpenFailure(err, "The box " + serialNumber, *box);
        WriteDeviceNotes(err, *box);
        return kExitDeviceNotDetected;
    }
    WriteDeviceNotes(err, *box);
    box->BlinkLED(true);
    out << "The LED of box " << serialNumber << " is blinking. Press Enter (or Ctrl+C) to stop it.\n" << std::flush;
    // Returns on a line, end of input, failure or a raised stop. The LED is switched off in every
    // case.
    platform::WaitForLineOrStop(input, stop);
    box->BlinkLED(false);
    box->Close();
    out << "The LED of box " << serialNumber << " has stopped blinking.\n" << std::flush;
    return kExitSucceeded;
}
