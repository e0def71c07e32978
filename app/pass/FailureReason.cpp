/*
 * Turns a failed pass into two plain texts. ReasonOf builds the reason from the box's failure
 * record out of request words, block position and bound time. NextStepOf picks the advice from the
 * failure kind and the failed stage. ExplainFailure fills both only for a StageFailed outcome.
 */
#include "app/pass/FailureReason.h"

#include <cstdio>

#include "device/ReleaseNumber.h"
#include "transfer/UpdateImage.h"

namespace {

// snprintf cuts the text to 159 characters plus the terminator, so a longer formatted text comes
// back shortened.
std::string Printf(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string ReleaseWords(const uint8_t (&release)[4]) {
    return Printf("%u.%u.%u (target %u)", release[1], release[2], release[3], release[0]);
}

std::string AttemptWords(uint32_t attempt) {
    switch (attempt) {
        case 1:
            return "first attempt";
        case 2:
            return "second attempt";
        case 3:
            return "third attempt";
        default:
            return Printf("attempt %u", attempt);
    }
}

// "FLW2 block end" or "VER": the request and its step.
std::string RequestWords(const BoxFailure& failure) {
    // step and image are dereferenced, so they must not be null. An empty step adds nothing, and
    // the image is named only for LOAD: LOAD with an empty step and image "loader" gives "LOAD of
    // the loader".
    std::string words = failure.command;
    if (*failure.step != '\0') words += std::string(" ") + failure.step;
    if (*failure.image != '\0' && std::string(failure.command) == "LOAD")
        words += std::string(" of the ") + failure.image;
    return words;
}

// ", in block 3 of 23, second attempt": where a flash write stood.
std::string BlockWords(const BoxFailure& failure) {
    // Block 0 means no flash block was involved, so the whole suffix is dropped; attempt 0 drops
    // only the attempt part.
    if (failure.block == 0) return "";
    std::string words = Printf(" in block %u of %u", failure.block, failure.blocks);
    if (failure.attempt != 0) words += ", " + AttemptWords(failure.attempt);
    return words;
}

std::string ReasonOf(const BoxFailure& failure, PassStage stage) {
    using Kind = BoxFailure::Kind;
    switch (failure.kind) {
        case Kind::None:
            return "";
        case Kind::NoAnswer:
            return "no answer to " + RequestWords(failure) + " within " + BoundText(failure.boundMs) +
                   BlockWords(failure);
        case Kind::WriteFailed:
            return RequestWords(failure) + " could not be sent" + BlockWords(failure) + ": the box left the bus";
        case Kind::OutOfOrder:
            return "the answer to " + RequestWords(failure) + " belonged to another request";
        case Kind::CrcMismatch:
            // With a block number the CRC error belongs to one flash block; without one it
            // concerns the whole image the box received.
            if (failure.block != 0) return "CRC error" + BlockWords(failure);
            return std::string("CRC error in the ") + failure.image + " the box received";
        case Kind::LoaderFound: {
            const VersionParts version = SplitVersion(failure.version);
            return Printf("the box runs its loader (version %u.%u.%u): an earlier update was cut off", version.major,
                          version.minor, version.patch);
        }
        case Kind::VersionUnknown:
            return Printf("the box answered VER with %u, no version this tool knows", failure.version);
        case Kind::NotBack: {
            std::string words = std::string("the box did not come back as ") +
                                (failure.expectLoader ? "loader" : "main program") + " within " +
                                BoundText(failure.boundMs);
            if (failure.openError == platform::HidOpenError::PermissionDenied) words += " (access was denied)";
            if (failure.openError == platform::HidOpenError::AnotherInstance) words += " (another instance held it)";
            return words;
        }
        case Kind::ReleaseMismatch: {
            // For the update-mark stage the expected value is the mark, printed with its target
            // byte; for any other stage it is this release, printed as major.minor.patch only.
            const ReleaseNumber& wanted = stage == PassStage::UpdateMark ? kUnfinishedUpdateMark : kThisRelease;
            const uint8_t written[4] = {wanted.target, wanted.major, wanted.minor, wanted.patch};
            return "release " + ReleaseWords(failure.readBack) + " read back instead of " +
                   (stage == PassStage::UpdateMark ? "the mark " + ReleaseWords(written)
                                                   : Printf("%u.%u.%u", written[1], written[2], written[3]));
        }
        case Kind::ImageMissing:
            return std::string("this build carries no usable ") + failure.image + " image";
        case Kind::NotTargetModel:
            return "the box is not of the model this tool updates";
    }
    // Reached only for a kind value outside the listed cases.
    return "";
}

std::string NextStepOf(const BoxFailure& failure, PassStage stage) {
    using Kind = BoxFailure::Kind;
    switch (failure.kind) {
        case Kind::LoaderFound:
            return "run the update again with --recover to finish it";
        case Kind::ImageMissing:
            return "use a complete build of this tool";
        case Kind::NotTargetModel:
        case Kind::VersionUnknown:
            return "check that the box is a ZEMK R4 B";
        case Kind::NotBack:
            if (failure.openError == platform::HidOpenError::PermissionDenied)
                return "give this user access to the box, then run the update again with --recover";
            // Only a denied permission gets its own advice; any other NotBack falls through to the
            // stage-based texts below.
            [[fallthrough]];
        default:
            break;
    }
    // After the loader was sent the box may be left running it: --recover
    // finishes such a box and updates any other as usual.
    if (stage == PassStage::Mcu) return "check the cable, replug the box and run the update again with --recover";
    // Kind None on a stage other than Mcu means no failure was recorded, so the advice points to
    // the device log.
    if (failure.kind == Kind::None) return "run the update again; the device log says what happened";
    return "check the cable, replug the box and run the update again";
}

}  // namespace

std::string BoundText(uint32_t ms) {
    // Whole seconds print without decimals: 5000 gives "5 s", 300 gives "0.3 s" and 1500 gives
    // "1.5 s".
    if (ms % 1000 == 0) return Printf("%u s", ms / 1000);
    return Printf("%.1f s", static_cast<double>(ms) / 1000.0);
}

FailureExplanation ExplainFailure(const PassOutcome& outcome) {
    if (outcome.kind != PassOutcome::Kind::StageFailed) return {};
    return {ReasonOf(outcome.failure, outcome.failedStage), NextStepOf(outcome.failure, outcome.failedStage)};
}
