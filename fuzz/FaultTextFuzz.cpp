// The fault texts of the simulated box (--sim-fault, --sim-box), through
// their public entry points.
//
// Properties: no exception; a refused text leaves the fault (or the box
// configuration) as it was and says why; the grammar is case-insensitive (the
// text in upper and in lower case gives the same result); a text without "="
// is never a fault.
#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "sim/FaultText.h"

namespace {

bool SameFault(const sim::Fault& a, const sim::Fault& b) {
    return a.code == b.code && a.stat == b.stat && a.block == b.block && a.occurrence == b.occurrence &&
           a.kind == b.kind && a.delayMs == b.delayMs && a.answerCode == b.answerCode && a.count == b.count;
}

std::string Cased(std::string text, bool upper) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [upper](unsigned char c) { return static_cast<char>(upper ? std::toupper(c) : std::tolower(c)); });
    return text;
}

sim::Fault Sentinel() {
    sim::Fault fault;
    fault.code = 0xEE;
    fault.occurrence = 77;
    fault.delayMs = 12345;
    fault.answerCode = 0xDD;
    fault.count = 9;
    return fault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    sim::Fault fault = Sentinel();
    std::string error;
    const bool parsed = sim::ParseFaultText(text, fault, error);
    if (!parsed) {
        FUZZ_CHECK(!error.empty(), "a refused fault text without a reason");
        FUZZ_CHECK(SameFault(fault, Sentinel()), "a refused fault text changed the fault");
    } else {
        FUZZ_CHECK(text.find('=') != std::string::npos, "a fault without '='");
    }

    for (bool upper : {false, true}) {
        sim::Fault other = Sentinel();
        std::string otherError;
        const bool otherParsed = sim::ParseFaultText(Cased(text, upper), other, otherError);
        FUZZ_CHECK(otherParsed == parsed, "the %s-case text is %s", upper ? "upper" : "lower",
                   otherParsed ? "taken" : "refused");
        if (parsed)
            FUZZ_CHECK(SameFault(other, fault), "the %s-case text gives another fault", upper ? "upper" : "lower");
    }

    sim::BoxConfig config;
    const sim::Mode before = config.mode;
    std::string optionError;
    if (!sim::ParseBoxOption(text, config, optionError)) {
        FUZZ_CHECK(!optionError.empty(), "a refused box option without a reason");
        FUZZ_CHECK(config.mode == before, "a refused box option changed the box");
    }
    return 0;
}
