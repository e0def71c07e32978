// --status: the boxes on the current HID bus looked at without being changed.
// Each box in turn, in the order a pass would find them, is opened, asked VER
// (which program runs, in which version) and, when it runs its main program,
// IICR (the release number, the same read as the release step's read-back),
// and closed. Nothing else is sent; nothing is written to a file.
#pragma once

#include <ostream>
#include <string>

class EventStream;

// Writes a header line that names the columns
//     serial  port  program  program version  release No.  needs 1.0.1
// then one line per box, tab-separated:
//     <serial> TAB <port> TAB <mode> TAB <version> TAB <release number> TAB <needs>
// mode: "main program", "loader", "busy" (another instance holds the box),
// "no answer" (it opened but did not answer VER) or "not opened" (`err`
// says why). The box's own strings are escaped as --list shows them; a field
// with nothing to show is "-". A loader is not asked IICR (it serves only VER
// and LOAD); a main program that does not answer it shows "no answer" there,
// and one whose block holds the mark of an update under way (target 17,
// version 0.0.0: a several-box pass failed after marking it) shows
// "update left unfinished".
// needs: whether a pass would bring the box anything, by the rule of
// --skip-current: "no (up to date)" when it holds this release number and
// runs this build's main program, "yes" otherwise, "yes (it runs its
// loader)", "yes (update left unfinished)"; "-" when the box could not be
// read that far.
// `selectedSerial`: the serial the bus was narrowed to (--serial), for the
// message when no box is present; empty: none.
// Returns 0 when every box was shown (a busy one included), 1 when any box
// could not be read (not opened, no answer to VER, or a main program without
// an answer to IICR), 3 when no box is present.
// `events` (--json): also a box-status event per box with the line's fields
// (program, programVersion, release, needs; null for "-").
int ShowBoxStatus(std::ostream& out, std::ostream& err, const std::string& selectedSerial,
                  EventStream* events = nullptr);
