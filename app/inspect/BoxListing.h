// --list: the boxes on the current HID bus, as the update pass would find
// them, without opening any.
#pragma once

#include <ostream>

class EventStream;

// Writes one line per box, in the order the pass would try them:
//     <serial number> TAB <locator (device path)> TAB <product name>
// The product name is the one the box reports ("-" when it reports none);
// a box without a serial number shows "-". Returns the number of boxes.
// `events` (--json): also a box-listed event per box (serial, port,
// devicePath, product; null for what the box does not tell).
size_t ListBoxes(std::ostream& out, EventStream* events = nullptr);
