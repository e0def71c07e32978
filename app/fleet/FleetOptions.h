// What a run of several boxes is asked to do, in the fleet's own words: the
// command line (app/launch) fills it, and the fleet never sees the parser.
#pragma once

#include <string>
#include <vector>

struct FleetOptions {
    // Empty: every target box on the bus. Else exactly the boxes with these
    // serial numbers, as --list shows them.
    std::vector<std::string> serials;
    // Each box's wire trace, named after this file with the box added before
    // the extension (BoxTraceName.h); empty: none.
    std::string trace;
    // The summary as JSON in this file (PassReportJson.h); empty: none.
    std::string report;
    // Leave a box as up to date when its release number and main program are
    // this build's (--skip-current); else every box is updated.
    bool skipCurrent = false;
    // A box found running its loader is recovered through it (UpdatePassOptions::recoverLoader).
    bool recoverLoader = false;
};
