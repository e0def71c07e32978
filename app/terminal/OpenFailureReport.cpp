/*
 * Describes a box that was found but did not open, for the terminal modes. Every function reads
 * the failure kind from the CDevice. WhyNotOpened is shared, so the long report and the short
 * summary reason use the same words. WriteOpenFailure prints the full account to a stream,
 * OpenFailureReason and OpenFailureNextStep give the summary forms, and WriteDeviceNotes prints
 * the device's remarks.
 */
#include "app/terminal/OpenFailureReport.h"

#include "device/Device.h"
#include "platform/Hid.h"
#include "platform/Text.h"

namespace {

// Other and any unlisted value get the generic wording after the switch.
const char* WhyNotOpened(platform::HidOpenError error) {
    switch (error) {
        case platform::HidOpenError::PermissionDenied:
            return "permission denied";
        case platform::HidOpenError::AnotherInstance:
            return "another instance is updating this box";
        case platform::HidOpenError::NotThisBox:
            return "the node is not this box";
        case platform::HidOpenError::Absent:
            return "it left the bus";
        case platform::HidOpenError::None:
            return "the device log says why";  // refused before any node was opened
        case platform::HidOpenError::Other:
            break;
    }
    return "the system refused it";
}

}  // namespace

void WriteOpenFailure(std::ostream& err, const std::string& who, const CDevice& box) {
    const platform::HidOpenError error = box.GetOpenFailure();
    // The first line is printed before any detail, so the kind of failure is always stated even
    // when there is no detail.
    err << who << " was found but could not be opened: " << WhyNotOpened(error) << ".\n";
    // The platform's words may quote the box's serial (in a path): escaped.
    CString detail = box.GetOpenFailureDetail();
    // With no failure kind recorded, the last device log line is used instead of the platform
    // detail; an empty log keeps the detail as it was.
    if (error == platform::HidOpenError::None) {
        const std::deque<CString> log = box.GetLogLines();
        if (!log.empty()) detail = log.back();
    }
    // Printed indented under the first line, and only when there is something to say.
    if (!detail.empty()) err << "  " << platform::ToUtf8(platform::EscapeControlCharacters(detail)) << '\n';
    // Only a refused permission has a remedy the user can act on, and it is written after the
    // detail.
    if (error == platform::HidOpenError::PermissionDenied) err << platform::HidAccessRemedy();
}

std::string OpenFailureReason(const CDevice& box) {
    // For example, PermissionDenied gives "could not be opened: permission denied".
    return std::string("could not be opened: ") + WhyNotOpened(box.GetOpenFailure());
}

std::string OpenFailureNextStep(const CDevice& box) {
    switch (box.GetOpenFailure()) {
        case platform::HidOpenError::PermissionDenied:
            return "give this user access to the box (see the lines above), then run the update again";
        case platform::HidOpenError::AnotherInstance:
            return "let the other instance finish, then run the update again if the box needs it";
        case platform::HidOpenError::Absent:
        case platform::HidOpenError::NotThisBox:
            return "check the cable, replug the box and run the update again";
        // These two kinds say nothing specific, so they share the step that points to the device
        // log.
        case platform::HidOpenError::None:
        case platform::HidOpenError::Other:
            break;
    }
    return "replug the box and run the update again; the device log says why it did not open";
}

void WriteDeviceNotes(std::ostream& err, CDevice& box) {
    // Each note is escaped like any other box text and given the "Note: " prefix.
    for (const CString& note : box.TakeNotes()) {
        err << "Note: " << platform::ToUtf8(platform::EscapeControlCharacters(note)) << '\n';
    }
}
