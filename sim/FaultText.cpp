/*
 * Parses and formats the text form of a scripted fault,
 * [BOX:]COMMAND[.STEP][@BLOCK][#OCCURRENCE]=KIND[:ARG[:ARG]], and the per-box options.
 * ParseFaultText lowers the text and splits it at the first '='. It then takes the box prefix,
 * occurrence, block and step off the target, resolves the command and step names, reads the kind
 * with ParseKind, and checks with CheckPlacement that the kind fits the target. FormatFaultText
 * writes the same syntax back with the names these parsers accept. ParseBoxOption reads one mode,
 * presence or timed presence option.
 */
#include "sim/FaultText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "sim/BoxRequest.h"

namespace sim {

namespace {

// The most simulated boxes one bus is given (--simulate=N).
constexpr uint32_t kMaxBoxNumber = 64;
// 24 × 3600 × 1000 ms; arrive@ and leave@ accept times from 0 up to this.
constexpr uint32_t kMaxPresenceChangeMs = 86400000;  // a day

// Each char is cast to unsigned char first, because passing a negative value to tolower is
// undefined.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A whole decimal number no greater than `max`.
std::optional<uint32_t> Number(const std::string& text, uint32_t max) {
    // At most ten digits, so the value (at most 9,999,999,999) cannot overflow uint64_t before it
    // is compared with max. Signs, spaces and empty text are rejected; leading zeros are accepted,
    // so "0300" gives 300.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > max) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Always returns at least one part: "" gives {""}, "a::b" gives {"a", "", "b"}, and a trailing
// separator gives a trailing empty part. ParseKind relies on parts[0] existing.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Names are compared exactly, so callers pass lowered text. Any decimal code from 0 to 255 is also
// accepted, so unnamed codes can be targeted.
std::optional<uint8_t> CodeNamed(const std::string& name) {
    static const std::pair<const char*, uint8_t> kNames[] = {
        {"ver", kCodeVer},   {"iicr", kCodeIicr}, {"iicw", kCodeIicw},   {"gpior", kCodeGpior}, {"gpiow", kCodeGpiow},
        {"spir", kCodeSpir}, {"spiw", kCodeSpiw}, {"reset", kCodeReset}, {"load", kCodeLoad},   {"flw2", kCodeFlw2},
    };
    for (const auto& [known, code] : kNames) {
        if (name == known) return code;
    }
    if (auto number = Number(name, 255)) return static_cast<uint8_t>(*number);
    return std::nullopt;
}

// LOAD uses its own table and every other code the FLW2 one; callers only pass LOAD or FLW2. LOAD
// has no name for step 3, but "3" is still accepted as a number.
std::optional<uint8_t> StepOf(uint8_t code, const std::string& name) {
    static const std::pair<const char*, uint8_t> kLoadSteps[] = {{"start", 0}, {"record", 1}, {"end", 2}, {"run", 4}};
    static const std::pair<const char*, uint8_t> kFlw2Steps[] = {
        {"start", 0}, {"block", 1}, {"packet", 2}, {"blockend", 3}, {"end", 4}};
    if (code == kCodeLoad) {
        for (const auto& [known, stat] : kLoadSteps) {
            if (name == known) return stat;
        }
    } else {
        for (const auto& [known, stat] : kFlw2Steps) {
            if (name == known) return stat;
        }
    }
    if (auto number = Number(name, 255)) return static_cast<uint8_t>(*number);
    return std::nullopt;
}

// The kind and its arguments; false with `error` set when they do not fit.
bool ParseKind(const std::string& text, Fault& fault, std::string& error) {
    // "extra:2:5" gives the name "extra" and two arguments.
    const std::vector<std::string> parts = Split(text, ':');
    const std::string& name = parts[0];
    const size_t arguments = parts.size() - 1;
    // An index past the given arguments leaves `out` unchanged, so a default set before the call
    // is kept. Each use follows a successful arity check.
    auto argument = [&](size_t index, uint32_t max, uint32_t& out, const char* what) {
        if (index > arguments) return true;  // optional: the default stays
        const auto value = Number(parts[index], max);
        if (!value) {
            error = "\"" + parts[index] + "\" is not a valid " + what;
            return false;
        }
        out = *value;
        return true;
    };
    // For example: "extra" takes 0 to 2 argument(s).
    auto arity = [&](size_t least, size_t most) {
        if (arguments >= least && arguments <= most) return true;
        error = "\"" + name + "\" takes " +
                (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                " argument(s)";
        return false;
    };
    // One day, 86,400,000 ms.
    constexpr uint32_t kMaxDelayMs = 24u * 3600u * 1000u;
    uint32_t code = 0;

    if (name == "noanswer" || name == "seq" || name == "writefail" || name == "unplug" || name == "noreturn" ||
        name == "wrongmode" || name == "crc" || name == "ignore" || name == "lost") {
        if (!arity(0, 0)) return false;
        // Falls through to CrcError only for "crc", since the list above admits no other name.
        fault.kind = name == "noanswer"    ? FaultKind::NoAnswer
                     : name == "seq"       ? FaultKind::WrongSequence
                     : name == "writefail" ? FaultKind::WriteFailure
                     : name == "unplug"    ? FaultKind::Unplug
                     : name == "noreturn"  ? FaultKind::NoReturn
                     : name == "wrongmode" ? FaultKind::ReturnWrongMode
                     : name == "ignore"    ? FaultKind::NotApplied
                     : name == "lost"      ? FaultKind::Lost
                                           : FaultKind::CrcError;
        return true;
    }
    if (name == "payload") {
        // The kind is set before the arguments are checked; on failure the caller drops this
        // Fault.
        fault.kind = FaultKind::WrongPayload;
        uint32_t offset = 0;
        uint32_t value = 0;
        if (!arity(2, 2) || !argument(1, 127, offset, "answer byte (3..127)") ||
            !argument(2, 255, value, "byte value")) {
            return false;
        }
        // argument only bounds the offset from above, so the lower bound is checked here:
        // "payload:2:9" is rejected.
        if (offset < 3) {
            error = "\"" + parts[1] + "\" is not a valid answer byte (3..127; bytes 1 and 2 are code: and seq)";
            return false;
        }
        fault.payloadOffset = static_cast<uint8_t>(offset);
        fault.payloadValue = static_cast<uint8_t>(value);
        return true;
    }
    if (name == "late" || name == "return") {
        fault.kind = name == "late" ? FaultKind::LateAnswer : FaultKind::ReturnAfter;
        return arity(1, 1) && argument(1, kMaxDelayMs, fault.delayMs, "delay in milliseconds");
    }
    if (name == "code") {
        fault.kind = FaultKind::WrongCode;
        if (!arity(1, 1) || !argument(1, 255, code, "command code")) return false;
        fault.answerCode = static_cast<uint8_t>(code);
        return true;
    }
    if (name == "unrouted") {
        fault.kind = FaultKind::UnroutedCode;
        // With no argument the answer code stays 3.
        code = 3;
        if (!arity(0, 1) || !argument(1, 255, code, "command code")) return false;
        fault.answerCode = static_cast<uint8_t>(code);
        return true;
    }
    if (name == "zeros") {
        fault.kind = FaultKind::CodeZeroReports;
        // The count defaults to 1 and may be at most 1000.
        fault.count = 1;
        return arity(0, 1) && argument(1, 1000, fault.count, "report count");
    }
    if (name == "extra") {
        fault.kind = FaultKind::ExtraReports;
        fault.count = 1;
        // The code stays 0 when omitted (set at its declaration above), which FiredFaults reads as
        // the answer's own code.
        if (!arity(0, 2) || !argument(1, 1000, fault.count, "report count") ||
            !argument(2, 255, code, "command code")) {
            return false;
        }
        fault.answerCode = static_cast<uint8_t>(code);
        return true;
    }
    error = "unknown fault \"" + name + "\"";
    return false;
}

// Whether the kind fits where it was placed.
bool CheckPlacement(const Fault& fault, std::string& error) {
    // RESET, or LOAD at step 4 (run). An empty stat compares unequal to 4, so LOAD without a step
    // is not a departure.
    const bool departure = fault.code == kCodeReset || (fault.code == kCodeLoad && fault.stat == 4);
    switch (fault.kind) {
        case FaultKind::NoReturn:
        case FaultKind::ReturnAfter:
        case FaultKind::ReturnWrongMode:
            if (!departure) {
                error = "a return fault needs RESET or LOAD.run";
                return false;
            }
            return true;
        case FaultKind::CrcError:
            // Both branches need the step, so a CRC fault on LOAD or FLW2 without a step is
            // rejected.
            if (!((fault.code == kCodeLoad && fault.stat == 2) || (fault.code == kCodeFlw2 && fault.stat == 3))) {
                error = "crc needs LOAD.end or FLW2.blockend";
                return false;
            }
            return true;
        case FaultKind::WrongPayload: {
            // An empty stat matches none of these steps, so LOAD or FLW2 without a step passes
            // this check.
            const bool unanswered = fault.code == kCodeReset ||
                                    (fault.code == kCodeLoad && (fault.stat == 1 || fault.stat == 4)) ||
                                    (fault.code == kCodeFlw2 && fault.stat == 2);
            if (unanswered) {
                error = "payload needs an answered request (not RESET, LOAD.record, LOAD.run, FLW2.packet)";
                return false;
            }
            return true;
        }
        case FaultKind::NotApplied:
        case FaultKind::Lost:
            // ignore and lost are allowed only where ChangesTheBox holds.
            if (!ChangesTheBox(fault.code)) {
                error = "ignore and lost need a request that changes the box (IICW GPIOW SPIW RESET LOAD FLW2)";
                return false;
            }
            return true;
        default:
            return true;
    }
}

// Returns the names ParseKind accepts, so FormatFaultText output parses back to the same kind.
const char* KindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::NoAnswer:
            return "noanswer";
        case FaultKind::LateAnswer:
            return "late";
        case FaultKind::WrongSequence:
            return "seq";
        case FaultKind::WrongCode:
            return "code";
        case FaultKind::UnroutedCode:
            return "unrouted";
        case FaultKind::CodeZeroReports:
            return "zeros";
        case FaultKind::ExtraReports:
            return "extra";
        case FaultKind::WriteFailure:
            return "writefail";
        case FaultKind::Unplug:
            return "unplug";
        case FaultKind::NoReturn:
            return "noreturn";
        case FaultKind::ReturnAfter:
            return "return";
        case FaultKind::ReturnWrongMode:
            return "wrongmode";
        case FaultKind::CrcError:
            return "crc";
        case FaultKind::WrongPayload:
            return "payload";
        case FaultKind::NotApplied:
            return "ignore";
        case FaultKind::Lost:
            return "lost";
    }
    return "?";
}

// Known codes come from CommandName. Others are written in decimal, which CodeNamed accepts back
// as a number.
std::string CommandText(uint8_t code) {
    switch (code) {
        case kCodeVer:
        case kCodeIicr:
        case kCodeIicw:
        case kCodeGpior:
        case kCodeGpiow:
        case kCodeSpir:
        case kCodeSpiw:
        case kCodeReset:
        case kCodeLoad:
        case kCodeFlw2:
            return CommandName(code);
        default:
            return std::to_string(code);
    }
}

// LOAD step 3 has no name (nullptr) and is written as a number, like any step of 5 or more.
std::string StepText(uint8_t code, uint8_t stat) {
    static const char* const kLoadSteps[] = {"start", "record", "end", nullptr, "run"};
    static const char* const kFlw2Steps[] = {"start", "block", "packet", "blockend", "end"};
    if (code == kCodeLoad && stat < 5 && kLoadSteps[stat] != nullptr) return kLoadSteps[stat];
    if (code == kCodeFlw2 && stat < 5) return kFlw2Steps[stat];
    return std::to_string(stat);
}

}  // namespace

bool ChangesTheBox(uint8_t code) {
    return code == kCodeIicw || code == kCodeGpiow || code == kCodeSpiw || code == kCodeReset || code == kCodeLoad ||
           code == kCodeFlw2;
}

std::string FormatFaultText(const Fault& fault) {
    std::string text;
    // The box number is written with four digits, so box 2 gives "SIM0002:". SplitBoxPrefix reads
    // this back by dropping "sim" and parsing "0002".
    if (fault.box) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "SIM%04u:", static_cast<unsigned>(*fault.box));
        text = prefix;
    }
    text += CommandText(fault.code);
    if (fault.stat) text += '.' + StepText(fault.code, *fault.stat);
    if (fault.block) text += '@' + std::to_string(*fault.block);
    // The occurrence is always written, with 0 spelled "every".
    text += '#' + (fault.occurrence == 0 ? std::string("every") : std::to_string(fault.occurrence));
    text += "=";
    text += KindName(fault.kind);
    // Arguments are written only for kinds that take them, and always in full: zeros:1 keeps its
    // count, and extra writes both count and code.
    switch (fault.kind) {
        case FaultKind::LateAnswer:
        case FaultKind::ReturnAfter:
            text += ':' + std::to_string(fault.delayMs);
            break;
        case FaultKind::WrongCode:
        case FaultKind::UnroutedCode:
            text += ':' + std::to_string(fault.answerCode);
            break;
        case FaultKind::CodeZeroReports:
            text += ':' + std::to_string(fault.count);
            break;
        case FaultKind::ExtraReports:
            text += ':' + std::to_string(fault.count) + ':' + std::to_string(fault.answerCode);
            break;
        case FaultKind::WrongPayload:
            text += ':' + std::to_string(fault.payloadOffset) + ':' + std::to_string(fault.payloadValue);
            break;
        default:
            break;
    }
    return text;
}

// Without a colon there is no box and `rest` is the whole text. Otherwise the text before the
// first colon, lowered and stripped of "sim", must be 1 to 64. "SIM0002" gives 2, while "sim"
// alone leaves empty text and fails. `text` and `rest` may be the same string; `rest` is assigned
// only after `text` is last read.
bool SplitBoxPrefix(const std::string& text, std::optional<uint32_t>& box, std::string& rest, std::string& error) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        box.reset();
        rest = text;
        return true;
    }
    std::string name = Lower(text.substr(0, colon));
    if (name.compare(0, 3, "sim") == 0) name.erase(0, 3);
    const auto number = Number(name, kMaxBoxNumber);
    if (!number || *number == 0) {
        error =
            "box \"" + text.substr(0, colon) + "\": SIM0001 ... or a number from 1 to " + std::to_string(kMaxBoxNumber);
        return false;
    }
    box = *number;
    rest = text.substr(colon + 1);
    return true;
}

// Writes the arrive@MS or leave@MS form that ParseBoxOption accepts.
std::string FormatPresenceChange(const PresenceChange& change) {
    return std::string(change.arrives ? "arrive@" : "leave@") + std::to_string(change.atMs);
}

bool ParseFaultText(const std::string& text, Fault& fault, std::string& error) {
    // The whole text is lowered, so names and "every" match in any case; errors quote the original
    // text.
    const std::string lowered = Lower(text);
    const size_t equals = lowered.find('=');
    if (equals == std::string::npos) {
        error = "\"" + text + "\": expected COMMAND[.STEP][@BLOCK][#OCCURRENCE]=FAULT";
        return false;
    }
    std::string target = lowered.substr(0, equals);
    const std::string kind = lowered.substr(equals + 1);
    // All parts are built in a local, so `fault` is untouched on any failure.
    Fault parsed;

    // "BOX:" in front names the simulated box: SIM0002 or its number, 2.
    if (!SplitBoxPrefix(target, parsed.box, target, error)) return false;

    // '#', then '@', then '.' are cut off, each at its first occurrence. "flw2.blockend@3#2" gives
    // occurrence "2", block "3", step "blockend" and command "flw2".
    if (const size_t hash = target.find('#'); hash != std::string::npos) {
        const std::string occurrence = target.substr(hash + 1);
        target.resize(hash);
        if (occurrence == "every") {
            parsed.occurrence = 0;
        } else {
            const auto number = Number(occurrence, std::numeric_limits<uint32_t>::max());
            // Zero is refused as a number; "every" stands for every occurrence.
            if (!number || *number == 0) {
                error = "occurrence \"" + occurrence + "\": a number from 1, or every";
                return false;
            }
            parsed.occurrence = *number;
        }
    }
    std::optional<std::string> block;
    if (const size_t at = target.find('@'); at != std::string::npos) {
        block = target.substr(at + 1);
        target.resize(at);
    }
    std::optional<std::string> step;
    if (const size_t dot = target.find('.'); dot != std::string::npos) {
        step = target.substr(dot + 1);
        target.resize(dot);
    }

    const auto code = CodeNamed(target);
    if (!code) {
        error = "unknown command \"" + target + "\"";
        return false;
    }
    parsed.code = *code;
    if (step) {
        // A step is allowed only on LOAD or FLW2.
        if (parsed.code != kCodeLoad && parsed.code != kCodeFlw2) {
            error = "only LOAD and FLW2 have steps";
            return false;
        }
        parsed.stat = StepOf(parsed.code, *step);
        if (!parsed.stat) {
            error = "unknown step \"" + *step + "\" of " + CommandName(parsed.code);
            return false;
        }
    }
    if (block) {
        // A block is allowed only on FLW2.
        if (parsed.code != kCodeFlw2) {
            error = "only FLW2 has blocks";
            return false;
        }
        parsed.block = Number(*block, std::numeric_limits<uint32_t>::max());
        if (!parsed.block) {
            error = "block \"" + *block + "\" is not a number";
            return false;
        }
    }
    // The kind is read last, because CheckPlacement needs both the target and the kind.
    if (!ParseKind(kind, parsed, error)) return false;
    if (!CheckPlacement(parsed, error)) return false;
    fault = parsed;
    return true;
}

// Each call sets one thing. A later mode or presence option overwrites an earlier one, while each
// arrive@ or leave@ appends a change.
bool ParseBoxOption(const std::string& text, BoxConfig& config, std::string& error) {
    const std::string option = Lower(text);
    if (option == "loader") {
        config.mode = Mode::Loader;
        return true;
    }
    if (option == "main") {
        config.mode = Mode::MainProgram;
        return true;
    }
    if (option == "absent") {
        config.presence = Presence::Absent;
        return true;
    }
    if (option == "openfail") {
        config.presence = Presence::OpenFails;
        return true;
    }
    // "arrive@1500" adds an arrival at 1500 ms; "leave@" without digits fails, because Number
    // rejects empty text.
    for (const bool arrives : {true, false}) {
        const std::string key = arrives ? "arrive@" : "leave@";
        if (option.compare(0, key.size(), key) != 0) continue;
        const auto atMs = Number(option.substr(key.size()), kMaxPresenceChangeMs);
        if (!atMs) {
            error = "\"" + text + "\": " + key + "MS needs a whole number of milliseconds from 0 to " +
                    std::to_string(kMaxPresenceChangeMs);
            return false;
        }
        config.presenceChanges.push_back(PresenceChange{*atMs, arrives});
        return true;
    }
    error = "unknown box option \"" + text + "\" (loader, main, absent, openfail, arrive@MS, leave@MS)";
    return false;
}

}  // namespace sim
