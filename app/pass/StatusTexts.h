// The texts the tool shows: the window title, the status line's first text
// and the status texts of an update pass, in the order they can appear.
#pragma once

namespace status_text {

constexpr const wchar_t* kTitleFormat = L"ZEMK R4 B Update %d.%d.%d";
constexpr const wchar_t* kInitial = L"Push the Update button.";

constexpr const wchar_t* kDeviceDetected = L"Device detected.";
constexpr const wchar_t* kUpdatingMcu = L"Updating uCOM.";
constexpr const wchar_t* kUpdatingFpga = L"Updating FPGA.";
constexpr const wchar_t* kUpdatingSpiRom = L"Updating SPIROM.";
constexpr const wchar_t* kWritingReleaseNo = L"Writing Release No.";
constexpr const wchar_t* kReleaseFormat = L"update ver.%d.%d.%d";
constexpr const wchar_t* kSucceeded = L"Update succeeded.";
constexpr const wchar_t* kErrorMcu = L"Error: Updating uCOM.";
constexpr const wchar_t* kErrorFpga = L"Error: Updating FPGA.";
constexpr const wchar_t* kErrorSpiRom = L"Error: Updating SPIROM.";
constexpr const wchar_t* kErrorReleaseNo = L"Error: Writing Release No.";
// Several boxes at once: the mark of an update under way, the first change, was not read back.
constexpr const wchar_t* kErrorUpdateMark = L"Error: Marking the update.";
constexpr const wchar_t* kDeviceNotDetected = L"Device not detected.";

}  // namespace status_text
