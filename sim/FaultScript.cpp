/*
 * Keeps the armed faults of one box, each with its own count of matching requests, and folds those
 * that fire for one request into a FiredFaults value. Add appends a fault with a zero count, and
 * Clear drops every fault along with its count. Match walks the faults in the order they were
 * added, so several can fire for one request. A later fault overwrites a single-valued field set
 * by an earlier one, while counts add up and lists grow. DescribeFault supplies the text recorded
 * for each fault that fires.
 */
#include "sim/FaultScript.h"

#include <string>

namespace sim {

// The count starts at zero, so occurrence 1 means the first matching request after this call.
void FaultScript::Add(const Fault& fault) { m_armed.push_back(Armed{fault, 0}); }

void FaultScript::Clear() { m_armed.clear(); }

FiredFaults FaultScript::Match(uint8_t code, uint8_t stat, std::optional<uint32_t> block) {
    FiredFaults result;
    for (Armed& armed : m_armed) {
        const Fault& fault = armed.fault;
        if (fault.code != code) continue;
        // A fault without a step matches every step.
        if (fault.stat && *fault.stat != stat) continue;
        // A fault with a block matches only a request inside a block with that index; a request
        // outside any block never matches it.
        if (fault.block && (!block || *fault.block != *block)) continue;
        // The count grows on every match, before the occurrence test, so occurrence 2 skips match
        // 1, fires on match 2 and skips every later one; occurrence 0 fires on each match.
        ++armed.matches;
        if (fault.occurrence != 0 && fault.occurrence != armed.matches) continue;

        result.fired.push_back(DescribeFault(fault));
        switch (fault.kind) {
            case FaultKind::NoAnswer:
                result.noAnswer = true;
                break;
            case FaultKind::LateAnswer:
                // Single-valued results such as this delay keep the value of the last fault that
                // fires.
                result.lateAnswerMs = fault.delayMs;
                break;
            case FaultKind::WrongSequence:
                result.wrongSequence = true;
                break;
            case FaultKind::WrongCode:
                result.wrongCode = fault.answerCode;
                break;
            case FaultKind::UnroutedCode:
                result.unroutedCode = fault.answerCode;
                break;
            case FaultKind::CodeZeroReports:
                // Counts from several faults add up: two faults with counts 2 and 3 give 5 code-0
                // reports.
                result.codeZeroReports += fault.count;
                break;
            case FaultKind::ExtraReports:
                result.extraReports.emplace_back(fault.count, fault.answerCode);
                break;
            case FaultKind::WriteFailure:
                result.writeFailure = true;
                break;
            case FaultKind::Unplug:
                result.unplug = true;
                break;
            case FaultKind::NoReturn:
                result.noReturn = true;
                break;
            case FaultKind::ReturnAfter:
                result.returnAfterMs = fault.delayMs;
                break;
            case FaultKind::ReturnWrongMode:
                result.returnWrongMode = true;
                break;
            case FaultKind::CrcError:
                result.crcError = true;
                break;
            case FaultKind::WrongPayload:
                result.payload.emplace_back(fault.payloadOffset, fault.payloadValue);
                break;
            case FaultKind::NotApplied:
                result.notApplied = true;
                break;
            // Lost folds into the same two flags that ignore and noanswer set separately.
            case FaultKind::Lost:
                result.notApplied = true;
                result.noAnswer = true;
                break;
        }
    }
    return result;
}

std::string DescribeFault(const Fault& fault) {
    switch (fault.kind) {
        case FaultKind::NoAnswer:
            return "no answer";
        case FaultKind::LateAnswer:
            return "late answer (" + std::to_string(fault.delayMs) + " ms)";
        case FaultKind::WrongSequence:
            return "wrong sequence number";
        case FaultKind::WrongCode:
            return "wrong code " + std::to_string(fault.answerCode);
        case FaultKind::UnroutedCode:
            return "unrouted code " + std::to_string(fault.answerCode);
        case FaultKind::CodeZeroReports:
            return std::to_string(fault.count) + " code-0 reports";
        case FaultKind::ExtraReports:
            return std::to_string(fault.count) + " extra reports";
        case FaultKind::WriteFailure:
            return "write failure";
        case FaultKind::Unplug:
            return "unplugged";
        case FaultKind::NoReturn:
            return "no return";
        case FaultKind::ReturnAfter:
            return "return after " + std::to_string(fault.delayMs) + " ms";
        case FaultKind::ReturnWrongMode:
            return "return in the wrong mode";
        case FaultKind::CrcError:
            return "CRC error";
        case FaultKind::WrongPayload:
            return "answer byte " + std::to_string(fault.payloadOffset) + " = " + std::to_string(fault.payloadValue);
        case FaultKind::NotApplied:
            return "taken, not applied";
        case FaultKind::Lost:
            return "taken, neither applied nor answered";
    }
    // Reached only for a kind value outside the enumerators.
    return "fault";
}

}  // namespace sim
