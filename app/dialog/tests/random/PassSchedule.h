// What one randomized update pass meets, drawn from a seed: the images it
// carries, the box's faults (as --sim-fault texts), where the box is, a second
// box on the bus, and what the user does while the pass runs. The same seed
// always draws the same schedule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimBox.h"

namespace random_pass {

// What the user does at `atMs` of virtual time after pressing Update.
enum class UserAction {
    None,
    WindowClose,  // the window manager's close
    CloseButton,  // the Close button
    UpdateAgain,  // Update pressed again
};

struct Schedule {
    uint64_t seed = 0;

    // Image sizes in bytes (the microcontroller images are whole words and at
    // least 300 bytes long); `fullSize`: the sizes of the current release.
    bool fullSize = false;
    uint32_t mainSize = 0, loaderSize = 0, fpgaSize = 0, spiromSize = 0;

    sim::Presence presence = sim::Presence::OnBus;
    // Why a box that does not open is refused; the last two write a reason
    // line into the device log after "Failed to open".
    enum class OpenRefusal { Other, PermissionDenied, AnotherInstance };
    OpenRefusal openRefusal = OpenRefusal::Other;
    bool startsInLoader = false;
    bool secondBox = false;  // another box of the model, listed after the first
    bool twin = false;       // ... with the first one's serial number (one path, another port)
    uint32_t departureMs = 3000;

    std::vector<std::string> faultTexts;  // sim::ParseFaultText syntax, in the order armed
    std::vector<sim::Fault> faults;       // the same, parsed

    UserAction action = UserAction::None;
    uint32_t actionAtMs = 0;

    // Every fault is one the update retries past (a CRC error on one or two
    // attempts of a block) or that changes nothing the tool reads: the pass
    // must succeed.
    bool mustSucceed = false;
};

// The schedule of `seed`.
Schedule DrawSchedule(uint64_t seed);

// The schedule in words, one line per item, for a failure report.
std::string Describe(const Schedule& schedule);

// Whether a fault can make a pass succeed with a box that does not hold what
// was sent (the protocol cannot see it): a packet or erase that is counted but
// not done, a reset that does not happen, a read-back that lies.
bool IsBlindSpot(const sim::Fault& fault);

}  // namespace random_pass
