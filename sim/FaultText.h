// Faults and box options written as text, for the command line.
//
// Fault syntax (case-insensitive, no spaces):
//
//     [BOX:]COMMAND[.STEP][@BLOCK][#OCCURRENCE]=FAULT[:ARG[:ARG]]
//
//   BOX         the simulated box it belongs to when there are several:
//               SIM0002 or 2 (1-based, 1..64). None: every box it is given to.
//   COMMAND     VER IICR IICW GPIOR GPIOW SPIR SPIW RESET LOAD FLW2, or a code 0..255
//   STEP        LOAD: start record end run; FLW2: start block packet blockend end;
//               or the step number (byte 3). None: any step.
//   @BLOCK      FLW2 only: the block index within one flash write, from 0.
//   #OCCURRENCE the n-th matching request, from 1 (default 1); #every: each one.
//   FAULT       noanswer            the request is taken, no answer comes
//               late:MS             the answer comes MS milliseconds late
//               seq                 the answer carries sequence number + 1
//               code:C              the answer carries command code C
//               unrouted[:C]        an empty report with code C (default 3) instead
//               zeros[:N]           N reports with code 0 (default 1) before the answer
//               extra[:N[:C]]       N copies of the answer after it (default 1), code C
//               writefail           the write fails
//               unplug              the box leaves the bus for good
//               noreturn            after a LOAD run step or RESET: never comes back
//               return:MS           ... comes back after MS milliseconds
//               wrongmode           ... comes back running the other program
//               crc                 LOAD end: status 3; FLW2 blockend: a wrong CRC
//               payload:B:V         answer byte B (3..127) carries V (a wrong result)
//               ignore              the request is taken and answered, but changes nothing
//               lost                the request is taken, changes nothing, no answer comes
//
// Examples: "VER#2=noanswer", "LOAD.end=crc", "FLW2.blockend@3#1=crc" (one
// attempt of block 3), "FLW2.blockend@3#every=crc" (all), "RESET=return:70000",
// "FLW2.packet@0#500=unplug", "LOAD.run#1=wrongmode", "IICR=payload:12:2"
// (the release number read back has patch 2), "LOAD.end=payload:3:0" (end
// status 0), "IICW#2=ignore", "FLW2.packet@0#3=ignore" (counted in the CRC,
// not written), "RESET=lost".
//
// Box options: "loader" (the box runs its loader at the start), "main",
// "absent" (no box on the bus at all), "openfail" (listed, but it does not open).
#pragma once

#include <optional>
#include <string>

#include "sim/SimBox.h"

namespace sim {

// Parses one fault. True and `fault` set on success; false and `error` set to
// one line saying what is wrong (then `fault` is unchanged).
bool ParseFaultText(const std::string& text, Fault& fault, std::string& error);

// Parses one box option into `config`: loader, main, absent, openfail, or a
// scripted presence change "arrive@MS" / "leave@MS" (added to
// `presenceChanges`; MS from when the box is put on the bus, up to a day).
// True on success; false and `error` set.
bool ParseBoxOption(const std::string& text, BoxConfig& config, std::string& error);

// "arrive@500", "leave@8000": what ParseBoxOption reads back to the same change.
std::string FormatPresenceChange(const PresenceChange& change);

// "BOX:REST" where several simulated boxes share the bus: BOX is SIM0002 or
// its number 2 (1 to 64), set into `box`; no ':' in `text`: `box` none and
// `rest` = `text`. False and `error` set when BOX is neither.
bool SplitBoxPrefix(const std::string& text, std::optional<uint32_t>& box, std::string& rest, std::string& error);

// The fault as text that ParseFaultText reads back to the same fault, in the
// canonical form: names in capitals, the occurrence always written
// ("FLW2.blockend@3#1=crc", "VER#every=late:400", "SIM0002:VER#1=noanswer").
std::string FormatFaultText(const Fault& fault);

// Whether requests with this command code change the box (what `ignore` and
// `lost` need).
bool ChangesTheBox(uint8_t code);

}  // namespace sim
