/*
 * Maps a single-box pass outcome to the exit status: success or up to date gives 0, a box not
 * opened gives 3, and a failed or stopped stage gives 1.
 */
#include "app/pass/ExitStatus.h"

int ExitStatusOf(const PassOutcome& outcome) {
    switch (outcome.kind) {
        case PassOutcome::Kind::Succeeded:
        case PassOutcome::Kind::UpToDate:
            return kExitSucceeded;
        case PassOutcome::Kind::NotOpened:
            return kExitDeviceNotDetected;
        case PassOutcome::Kind::StageFailed:
        case PassOutcome::Kind::Stopped:
            break;
    }
    return kExitStageFailed;
}
