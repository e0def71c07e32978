// The fixed texts of the device log, in the box's own words, grouped by the
// code that writes them. Each is a LogMessage format; "\n" is a line feed
// that belongs to the text. A text is never reworded: people and scripts
// compare the log files of one box across attempts and releases.
#pragma once

namespace log_text {

// --- every line (log/DeviceLog.cpp): "[timestamp] message", local time ---
constexpr const wchar_t* kLineFormat = L"[%s] %s";
constexpr const wchar_t* kTimestampFormat = L"%04d/%02d/%02d %02d:%02d:%02d";  // year/month/day hour:minute:second

// --- the connection (device/DeviceConnection.cpp) ---
constexpr const wchar_t* kDeviceHeader = L"<< %s, %s, %s >>";  // product name, serial number, device path
constexpr const wchar_t* kOpen = L"Open %s";                   // device path
constexpr const wchar_t* kOpenFailed = L"Failed to open %s";   // device path
constexpr const wchar_t* kUnsupportedReportLengths = L"Unsupported report lengths: input %d bytes, output %d bytes";
constexpr const wchar_t* kClose = L"Close %s";  // device path
constexpr const wchar_t* kReaderDidNotEnd = L"Reader thread did not end within %d ms";
// WaitReopen, with the mode it waits for: kModeLoader or kModeMainProgram.
constexpr const wchar_t* kWaitReopen = L"Wait for re-opening %s";
constexpr const wchar_t* kReopenSucceeded = L"Succeeded to open %s.";
constexpr const wchar_t* kReopenFailed = L"Failed to open %s.";
constexpr const wchar_t* kModeLoader = L"loader";
constexpr const wchar_t* kModeMainProgram = L"main program";
// The reason line after kOpenFailed or kReopenFailed, when the box was kept
// away by something other than its absence.
constexpr const wchar_t* kReasonPermissionDenied = L"Reason: permission denied";
constexpr const wchar_t* kReasonAnotherInstance = L"Reason: another instance is updating this box";
constexpr const wchar_t* kReasonNotThisBox = L"Reason: the node is not this box";
// After kOpenFailed when the box's lock cannot be had safely: the lock's own
// reason, which names its object.
constexpr const wchar_t* kReasonLockRefused = L"Reason: %s";

// --- the short commands (device/Commands.cpp), with the command's short name ---
constexpr const wchar_t* kCommandWriteFailed = L"Error: %s(writeReport)";
constexpr const wchar_t* kCommandTimeout = L"Error: %s(command timeout)";
constexpr const wchar_t* kCommandSeqnoMismatch = L"Error: %s(seqno mismatch)";
constexpr const wchar_t* kResetMcu = L"Reset uCOM";
constexpr const wchar_t* kResetWriteFailed = L"Error: RESET(writeReport)";
constexpr const wchar_t* kBlinkStart = L"BlinkLED start";
constexpr const wchar_t* kBlinkStop = L"BlinkLED stop";

// --- the release number (device/ReleaseNo.cpp): target, major, minor, patch ---
constexpr const wchar_t* kReleaseNoWritten = L"write release No : target=%d, ver %d.%d.%d";
// The mark of an update under way, written the same way before the first
// change (several boxes at once); never the line above.
constexpr const wchar_t* kUpdateMarked = L"mark update started : target=%d, ver %d.%d.%d";
constexpr const wchar_t* kUpdateMarkFailed = L"mark update started : not read back";

// --- the microcontroller update with LOAD (transfer/McuUpdate.cpp) ---
constexpr const wchar_t* kMcuUpdateStart = L"uCOM update start.";
constexpr const wchar_t* kMcuUpdateFinished = L"uCOM update finished.";
constexpr const wchar_t* kMcuUpdateFailed = L"uCOM update failed.";
constexpr const wchar_t* kLoaderFound = L"update failed because loader found.";
// In place of kLoaderFound when the box is recovered through its loader (--recover).
constexpr const wchar_t* kLoaderFoundRecovering = L"loader found: main program sent through it.";
constexpr const wchar_t* kImageMissing = L"Failed to load image";
constexpr const wchar_t* kImageInvalid = L"invalid image";
constexpr const wchar_t* kImageVersion = L"image: Ver. %d.%d.%d (%dbytes)";
constexpr const wchar_t* kLoaderMissing = L"Failed to load loader";
constexpr const wchar_t* kLoaderInvalid = L"invalid loader";
constexpr const wchar_t* kLoaderVersion = L"loader: Ver. %d.%d.%d (%dbytes)";
constexpr const wchar_t* kLoaderUpdateStart = L"loader update start.";
constexpr const wchar_t* kLoaderUpdateFinished = L"loader update finished.";
constexpr const wchar_t* kImageUpdateStart = L"image update start.";
constexpr const wchar_t* kImageUpdateFinished = L"image update finished.";
// One LOAD transfer. "time out" in two words here, "timeout" in one for FLW2: each command's logs have always read so.
constexpr const wchar_t* kLoadStartWriteFailed = L"can not write to device: LOAD(stat=0)";
constexpr const wchar_t* kLoadStartTimeout = L"command time out: LOAD(stat=0)";
constexpr const wchar_t* kLoadTargetVersion = L"Target Ver. %d.%d.%d";
constexpr const wchar_t* kLoadRecordWriteFailed = L"can not write to device: LOAD(stat=1)";
constexpr const wchar_t* kLoadEndWriteFailed = L"can not write to device: LOAD(stat=2)";
constexpr const wchar_t* kLoadEndTimeout = L"command time out: LOAD(stat=2)";
constexpr const wchar_t* kLoadCrcError = L"CRC error!";
// Progress (a record's offset): only the loader transfer's line ends in a line feed, as its logs always have.
constexpr const wchar_t* kLoaderProgress = L"send %dbytes\n";
constexpr const wchar_t* kImageProgress = L"send %dbytes";
// The end line names the loader after both transfers; after the main program with a line feed. Not a slip.
constexpr const wchar_t* kLoaderLoadEnd = L"load end : loader";
constexpr const wchar_t* kImageLoadEnd = L"load end : loader\n";

// --- the flash write with FLW2 (transfer/FlashWrite.cpp) ---
constexpr const wchar_t* kFpgaUpdateStart = L"FPGA update start.";
constexpr const wchar_t* kFpgaUpdateFinished = L"FPGA update finished.";
constexpr const wchar_t* kFpgaUpdateFailed = L"FPGA update failed.";
constexpr const wchar_t* kSpiRomUpdateStart = L"SPIROM update start.";
constexpr const wchar_t* kSpiRomUpdateFinished = L"SPIROM update finished.";
constexpr const wchar_t* kSpiRomUpdateFailed = L"SPIROM update failed.";
constexpr const wchar_t* kFlashStartTimeout = L"command timeout: FLW2(stat=0)";
constexpr const wchar_t* kBlockStartTimeout = L"command timeout: FLW2(stat=1)";
// The flash end (step 4) times out with the block end's text, "stat=3": FLW2's logs never told them apart.
constexpr const wchar_t* kBlockEndTimeout = L"command timeout: FLW2(stat=3)";
constexpr const wchar_t* kFlashEndTimeout = kBlockEndTimeout;
constexpr const wchar_t* kFlashProgress = L"%9dbytes [%3d%%]";        // bytes written, percent of the image
constexpr const wchar_t* kFlashCrcError = L"CRC error! %08x : %08x";  // the tool's CRC-32, then the box's
constexpr const wchar_t* kFlashTotalTime = L"total %ld[sec]";
constexpr const wchar_t* kFlashDownloadEnd = L"download end";

}  // namespace log_text
