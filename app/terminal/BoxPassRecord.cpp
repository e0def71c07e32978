/*
 * Turns what a box's pass record holds into the short texts that rows, the summary and the report
 * print. Each helper stands alone and returns a new string. An empty optional becomes "-", and
 * version numbers are split with SplitVersion before they are formatted.
 */
#include "app/terminal/BoxPassRecord.h"

#include <cstdio>

#include "transfer/UpdateImage.h"

std::string BoxPassRecord::Name() const {
    // Gives "SN0001 @ 2" with a port, and "(no serial) @ " plus the device path when both the
    // serial and the port are empty.
    const std::string shown = serial.empty() ? std::string("(no serial)") : serial;
    if (!showPort) return shown;
    return shown + " @ " + (port.empty() ? devicePath : port);
}

// Pending and any value not listed fall out of the switch to "running".
const char* ResultName(BoxPassRecord::Result result) {
    switch (result) {
        case BoxPassRecord::Result::Succeeded:
            return "succeeded";
        case BoxPassRecord::Result::Failed:
            return "failed";
        case BoxPassRecord::Result::NotOpened:
            return "not opened";
        case BoxPassRecord::Result::Refused:
            return "refused";
        case BoxPassRecord::Result::Absent:
            return "absent";
        case BoxPassRecord::Result::Stopped:
            return "stopped";
        case BoxPassRecord::Result::UpToDate:
            return "up to date";
        case BoxPassRecord::Result::Pending:
            break;
    }
    return "running";
}

const char* ProgramKind(uint32_t version) {
    // Compared as a signed 32-bit value, the same way VersionText does it, so that both call the
    // same answers a loader's.
    return static_cast<int32_t>(version) < LoaderVersionLimit ? "loader" : "main program";
}

std::string VersionNumberText(uint32_t version) {
    const VersionParts parts = SplitVersion(version);
    char text[40];
    // snprintf cuts the text to fit the buffer rather than overflowing it.
    std::snprintf(text, sizeof text, "%u.%u.%u", parts.major, parts.minor, parts.patch);
    return text;
}

std::string VersionText(const std::optional<uint32_t>& version) {
    if (!version) return "-";
    // A version below the limit is the loader's: the box ran no main program then.
    const bool loader = static_cast<int32_t>(*version) < LoaderVersionLimit;
    return (loader ? "loader " : "") + VersionNumberText(*version);
}

std::string ReleaseText(const std::optional<BoxRelease>& release) {
    if (!release) return "-";
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u", release->major, release->minor, release->patch);
    return text;
}

std::string TimeText(const platform::LocalTime& time) {
    char text[40];
    // Zero-padded local time with no offset; TimeWithOffsetText appends the offset.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

std::string TimeWithOffsetText(const platform::LocalTime& time) {
    // The offset is made positive so its sign is printed once: -90 gives "-01:30", 60 gives
    // "+01:00" and 0 gives "+00:00".
    const int offset = time.utcOffsetMinutes < 0 ? -time.utcOffsetMinutes : time.utcOffsetMinutes;
    char text[20];
    std::snprintf(text, sizeof text, "%c%02d:%02d", time.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return TimeText(time) + text;
}
