// Why a box that was found did not open, as the terminal modes say it: the
// kind of failure in fixed words, the platform's own line about it, the
// remedy where the user has one (access refused), and the remarks the
// device set aside for the terminal ("Note: ...").
#pragma once

#include <ostream>
#include <string>

class CDevice;

// "A ZEMK R4 B box was found but could not be opened: <why>." and what
// follows it, for the box named `who` ("A ZEMK R4 B box" or "The box SN1").
void WriteOpenFailure(std::ostream& err, const std::string& who, const CDevice& box);

// The same in a few words for a summary and a report ("could not be opened:
// permission denied"), and the one thing to do next.
std::string OpenFailureReason(const CDevice& box);
std::string OpenFailureNextStep(const CDevice& box);

// Each remark the device holds for the terminal, once, as "Note: ...".
void WriteDeviceNotes(std::ostream& err, CDevice& box);
