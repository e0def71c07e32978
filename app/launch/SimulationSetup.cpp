/*
 * Turns the texts of --sim-box and --sim-fault into a SimulationSetup. Each box option is tried as
 * departure=, then pacing=, then as a sim::ParseBoxOption option. An option prefixed with a box is
 * checked on a copy of the config and kept for later. Faults are read after all box options, and
 * both box-number checks rely on boxCount being set beforehand.
 */
#include "app/launch/SimulationSetup.h"

#include <charconv>
#include <optional>

#include "sim/FaultText.h"

namespace {

// Upper bounds of departure= (milliseconds) and pacing= (microseconds); both start at 0.
constexpr uint32_t kMaxDepartureMs = 600000;
constexpr uint32_t kMaxPacingUs = 1000000;

// "KEY=NUMBER" with KEY = `key`: true and `value` set when `text` has that
// form; `error` is set when the key matches but the number is wrong.
bool ParseKeyedNumber(const std::string& text, const std::string& key, uint32_t maximum, uint32_t& value,
                      std::string& error) {
    // True means the key matched, even when the number is wrong; only then is `error` looked at.
    // "departures=5" does not start with "departure=" and so returns false.
    const std::string prefix = key + "=";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    uint32_t number = 0;
    const auto [end, code] = std::from_chars(first, last, number);
    // Refuses an empty number ("pacing="), a sign or other non-digit (from_chars on an unsigned
    // type rejects it), trailing text ("pacing=5us"), a value too big for uint32_t, and one above
    // `maximum` ("departure=600001").
    if (first == last || code != std::errc() || end != last || number > maximum) {
        error = "\"" + text + "\": " + key + " needs a whole number from 0 to " + std::to_string(maximum);
        return true;
    }
    value = number;
    return true;
}

bool ApplyBoxOption(const std::string& text, SimulationSetup& setup, std::string& error) {
    uint32_t number = 0;
    std::string numberError;
    // A non-empty numberError ends the search, so a bad departure= never reaches
    // sim::ParseBoxOption.
    if (ParseKeyedNumber(text, "departure", kMaxDepartureMs, number, numberError)) {
        if (!numberError.empty()) {
            error = numberError;
            return false;
        }
        setup.config.departureMs = number;
        return true;
    }
    if (ParseKeyedNumber(text, "pacing", kMaxPacingUs, number, numberError)) {
        if (!numberError.empty()) {
            error = numberError;
            return false;
        }
        setup.outputPacing = std::chrono::microseconds(number);
        return true;
    }
    std::string boxError;
    if (sim::ParseBoxOption(text, setup.config, boxError)) return true;
    // Only sim::ParseBoxOption's error is shown, with departure= and pacing= named after it, since
    // the text matched neither key.
    error = boxError + "; or departure=MS, pacing=US";
    return false;
}

}  // namespace

sim::BoxConfig SimulationSetup::DefaultBoxConfig() {
    sim::BoxConfig config;
    config.serialNumber = L"SIM0001";
    config.mainVersion = 5009;
    config.departureMs = 3000;
    return config;
}

bool ParseSimulationSetup(const std::vector<std::string>& faultTexts, const std::vector<std::string>& boxOptions,
                          SimulationSetup& setup, std::string& error) {
    for (const std::string& text : boxOptions) {
        std::string reason;
        std::optional<uint32_t> box;
        std::string rest;
        if (text.find(':') != std::string::npos) {
            // Checked on a copy, so an option for one box leaves `config`, which every box starts
            // from, unchanged. A prefixed text goes only through sim::ParseBoxOption, never
            // through departure= or pacing=.
            sim::BoxConfig scratch = setup.config;
            if (!sim::SplitBoxPrefix(text, box, rest, reason) || !sim::ParseBoxOption(rest, scratch, reason)) {
                error = "--sim-box " + text + ": " + reason;
                return false;
            }
            // With boxCount 3, "SIM0004:loader" gives "there are 3 simulated boxes
            // (--simulate=N)"; with boxCount 1 the text is "there is 1 simulated box".
            if (*box > setup.boxCount) {
                error = "--sim-box " + text + ": there " +
                        (setup.boxCount == 1 ? "is 1 simulated box"
                                             : "are " + std::to_string(setup.boxCount) + " simulated boxes") +
                        " (--simulate=N)";
                return false;
            }
            setup.boxOnlyOptions.push_back(SimulationSetup::BoxOnlyOption{*box, rest});
            continue;
        }
        if (!ApplyBoxOption(text, setup, reason)) {
            error = "--sim-box " + text + ": " + reason;
            return false;
        }
    }
    for (const std::string& text : faultTexts) {
        sim::Fault fault;
        std::string reason;
        if (!sim::ParseFaultText(text, fault, reason)) {
            error = "--sim-fault " + text + ": " + reason;
            return false;
        }
        // Only a fault that names its box is checked against boxCount.
        if (fault.box && *fault.box > setup.boxCount) {
            error = "--sim-fault " + text + ": there " +
                    (setup.boxCount == 1 ? "is 1 simulated box"
                                         : "are " + std::to_string(setup.boxCount) + " simulated boxes") +
                    " (--simulate=N)";
            return false;
        }
        setup.faults.push_back(fault);
    }
    return true;
}
