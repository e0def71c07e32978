/*
 * Draws the randomized schedule of one update pass from a seed and writes it out in words. The
 * Draw engine is the only source of randomness, and DrawSchedule consumes it in a fixed order, so
 * a seed always gives the same schedule. Moving, adding or removing a draw changes the schedule of
 * every seed after that point. ShapeOf turns the image sizes into counts of blocks, packets and
 * records so that fault targets name occurrences a pass can reach. The target helpers build the
 * text before "=", RandomFault adds the fault kind after it, and each text is then parsed into a
 * sim::Fault.
 */
#include "app/dialog/tests/random/PassSchedule.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "sim/FaultText.h"

namespace random_pass {

namespace {

// Flash block size: the FPGA image is counted in blocks of 64 KiB, rounded up.
constexpr uint32_t kFlashBlockSize = 0x10000;
constexpr uint32_t kPacketSize = 56;
// Seeds 49, 99, 149 and so on get the current release's sizes (seed % 50 == 49).
constexpr uint32_t kFullSizeEvery = 50;  // one pass in 50 carries the images of the current release

// A small deterministic source: the same seed draws the same numbers on every
// platform (the standard distributions are not portable).
class Draw {
public:
    // The seed is scaled and offset before it seeds the engine; every later number comes from this
    // one engine.
    explicit Draw(uint64_t seed) : m_engine(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Below(0) returns 0 instead of dividing by zero; callers still clamp their bounds with
    // std::max(1u, ...).
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_engine() % n); }
    // Requires low <= high. For example, Between(3, 14) is 3 + Below(12), which gives 3 to 14.
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }  // both included
    // Chance(8) is true when the draw out of 100 is 0 to 7, so 8 times in 100.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    T Pick(const T (&values)[N]) {
        // Every entry has the same weight, so repeated entries weigh a value more (3000 fills four
        // of the seven kDepartures).
        return values[Below(N)];
    }

private:
    std::mt19937_64 m_engine;
};

struct Shape {
    uint32_t fpgaBlocks = 0;
    uint32_t packetsInFirstBlock = 0;
    uint32_t records = 0;  // LOAD data records of both transfers
};

Shape ShapeOf(const Schedule& s) {
    Shape shape;
    // For example, a size of 65537 gives 2 blocks and a size of 0 gives 0 blocks. For that reason
    // the users of fpgaBlocks clamp it to at least 1.
    shape.fpgaBlocks = (s.fpgaSize + kFlashBlockSize - 1) / kFlashBlockSize;
    const uint32_t first = std::min(s.fpgaSize, kFlashBlockSize);
    // With no FPGA image, the packets are counted from the SPIROM image instead. For example, an
    // FPGA size of 100 gives 100/56 + 1 = 2 packets.
    shape.packetsInFirstBlock = (first == 0 ? std::min(s.spiromSize, kFlashBlockSize) : first) / kPacketSize + 1;
    // Data records hold 16 bytes each, rounded up. A 300-byte loader and a 300-byte main program
    // give 19 + 19 = 38 records.
    shape.records = (s.loaderSize + 15) / 16 + (s.mainSize + 15) / 16;
    return shape;
}

// Where a fault goes: the text before "=".
std::string Occurrence(Draw& draw, uint32_t most) {
    // 8 in 100 faults hit every occurrence; the rest hit one occurrence from #1 to `most`, with a
    // `most` of 0 treated as 1.
    if (draw.Chance(8)) return "#every";
    return '#' + std::to_string(draw.Between(1, std::max(1u, most)));
}

std::string AnsweredTarget(Draw& draw, const Shape& shape) {
    // Case 9 and the default (10) both exist, so VER is drawn in 2 of 11 cases.
    switch (draw.Below(11)) {
        case 0:
            return "VER" + Occurrence(draw, 6);
        case 1:
            return "IICR" + Occurrence(draw, 1);
        case 2:
            return "IICW" + Occurrence(draw, 4);
        case 3:
            return "GPIOR" + Occurrence(draw, 2);
        case 4:
            return "GPIOW" + Occurrence(draw, 2);
        case 5:
            return std::string(draw.Chance(50) ? "LOAD.start" : "LOAD.end") + Occurrence(draw, 2);
        case 6:
            return std::string(draw.Chance(50) ? "FLW2.start" : "FLW2.end") + Occurrence(draw, 2);
        case 7:
        case 8:
            // The block index runs from 0 to fpgaBlocks - 1, or is 0 when there is no FPGA image.
            return std::string(draw.Chance(50) ? "FLW2.block@" : "FLW2.blockend@") +
                   std::to_string(draw.Below(std::max(1u, shape.fpgaBlocks))) + Occurrence(draw, 4);
        case 9:
            return std::string(draw.Chance(50) ? "SPIR" : "SPIW") + Occurrence(draw, 1);  // never sent in a pass
        default:
            return "VER" + Occurrence(draw, 6);
    }
}

// In half the cases (3, 4 and 5) this falls through to AnsweredTarget. The other cases add sends
// that get no answer, so only faults on the send itself, such as writefail and unplug, use this
// helper.
std::string AnyTarget(Draw& draw, const Shape& shape) {
    switch (draw.Below(6)) {
        case 0:
            return "LOAD.record" + Occurrence(draw, shape.records);
        case 1:
            return "FLW2.packet@" + std::to_string(draw.Below(std::max(1u, shape.fpgaBlocks))) +
                   Occurrence(draw, shape.packetsInFirstBlock);
        case 2:
            return std::string(draw.Chance(50) ? "RESET" : "LOAD.run") + Occurrence(draw, 2);
        default:
            return AnsweredTarget(draw, shape);
    }
}

// Targets whose send changes what the box holds or does; RandomFault uses them only for ignore and
// lost.
std::string ChangingTarget(Draw& draw, const Shape& shape) {
    switch (draw.Below(7)) {
        case 0:
            return "IICW" + Occurrence(draw, 4);
        case 1:
            return "GPIOW" + Occurrence(draw, 2);
        case 2:
            return "RESET#1";
        case 3:
            return "LOAD.record" + Occurrence(draw, shape.records);
        case 4:
            return "LOAD.run" + Occurrence(draw, 2);
        case 5:
            return "FLW2.block@" + std::to_string(draw.Below(std::max(1u, shape.fpgaBlocks))) + Occurrence(draw, 3);
        default:
            return "FLW2.packet@" + std::to_string(draw.Below(std::max(1u, shape.fpgaBlocks))) +
                   Occurrence(draw, shape.packetsInFirstBlock);
    }
}

// Each branch returns the target text, "=", and then the fault kind with its parameters; there are
// 17 branches, with the default as the 17th.
std::string RandomFault(Draw& draw, const Shape& shape) {
    static const uint32_t kLateMs[] = {50, 250, 400, 1000, 4000, 6000};
    static const uint32_t kReturnMs[] = {200, 1000, 10000, 50000, 70000};
    static const uint32_t kCodes[] = {1, 2, 3, 5, 6, 10, 11, 14, 15, 16, 100, 101, 102, 105};
    static const uint32_t kUnrouted[] = {3, 15, 42, 200};
    static const uint32_t kExtraCodes[] = {0, 1, 14, 16, 102, 105};
    switch (draw.Below(17)) {
        case 0:
            return AnsweredTarget(draw, shape) + "=noanswer";
        case 1:
            return AnsweredTarget(draw, shape) + "=late:" + std::to_string(draw.Pick(kLateMs));
        case 2:
            return AnsweredTarget(draw, shape) + "=seq";
        case 3:
            return AnsweredTarget(draw, shape) + "=code:" + std::to_string(draw.Pick(kCodes));
        case 4:
            return AnsweredTarget(draw, shape) + "=unrouted:" + std::to_string(draw.Pick(kUnrouted));
        case 5:
            return AnsweredTarget(draw, shape) + "=zeros:" + std::to_string(draw.Between(1, 3));
        case 6:
            return AnsweredTarget(draw, shape) + "=extra:" + std::to_string(draw.Between(1, 3)) + ":" +
                   std::to_string(draw.Pick(kExtraCodes));
        case 7:
            return AnyTarget(draw, shape) + "=writefail";
        case 8:
            return AnyTarget(draw, shape) + "=unplug";
        case 9:
            // Reset targets are always the first RESET, while LOAD.run draws its occurrence.
            return std::string(draw.Chance(50) ? "RESET#1" : "LOAD.run" + Occurrence(draw, 2)) + "=noreturn";
        case 10:
            return std::string(draw.Chance(50) ? "RESET#1" : "LOAD.run" + Occurrence(draw, 2)) +
                   "=return:" + std::to_string(draw.Pick(kReturnMs));
        case 11:
            return std::string(draw.Chance(50) ? "RESET#1" : "LOAD.run" + Occurrence(draw, 2)) + "=wrongmode";
        case 12:
            // 40 in 100 put the CRC error on a LOAD end, and the rest on the end of an FPGA block.
            return draw.Chance(40) ? "LOAD.end" + Occurrence(draw, 2) + "=crc"
                                   : "FLW2.blockend@" + std::to_string(draw.Below(std::max(1u, shape.fpgaBlocks))) +
                                         Occurrence(draw, 4) + "=crc";
        case 13: {
            // Mostly the fields the tool reads: a version, the release number, the LOAD end status.
            const uint32_t byte = draw.Chance(80) ? draw.Between(3, 14) : draw.Between(3, 127);
            return AnsweredTarget(draw, shape) + "=payload:" + std::to_string(byte) + ":" +
                   std::to_string(draw.Below(256));
        }
        case 14:
            return ChangingTarget(draw, shape) + "=ignore";
        case 15:
            return ChangingTarget(draw, shape) + "=lost";
        default:
            // The release number as read back differs from what was written.
            return "IICR#1=payload:" + std::to_string(draw.Between(11, 14)) + ":" + std::to_string(draw.Below(256));
    }
}

// Faults that the update retries past or that nothing reads: one or two
// failed attempts of a block, reports with code 0 before an answer.
void DrawHarmless(Draw& draw, const Shape& shape, Schedule& s) {
    // With 40 in 100, the same block fails its first two attempts. Otherwise one attempt fails,
    // either the first or the second.
    const uint32_t blocks = std::max(1u, shape.fpgaBlocks);
    const uint32_t block = draw.Below(blocks);
    const bool both = draw.Chance(40);
    const uint32_t attempt = draw.Between(1, 2);
    if (both) {
        s.faultTexts.push_back("FLW2.blockend@" + std::to_string(block) + "#1=crc");
        s.faultTexts.push_back("FLW2.blockend@" + std::to_string(block) + "#2=crc");
    } else {
        s.faultTexts.push_back("FLW2.blockend@" + std::to_string(block) + "#" + std::to_string(attempt) + "=crc");
    }
    // 30 in 100 also add zeros:2 on one of the first four VER answers.
    if (draw.Chance(30)) s.faultTexts.push_back("VER#" + std::to_string(draw.Between(1, 4)) + "=zeros:2");
}

}  // namespace

// The decision rests only on kind, code and stat. A text that failed to parse carries code 0, and
// code 0 matches none of these tests.
bool IsBlindSpot(const sim::Fault& fault) {
    const bool notDone = fault.kind == sim::FaultKind::NotApplied || fault.kind == sim::FaultKind::Lost;
    // For code 105, a missing stat counts the same as a stat of 1 or 2.
    if (notDone && fault.code == 105 && (!fault.stat || *fault.stat == 1 || *fault.stat == 2)) return true;
    if (notDone && fault.code == 15) return true;
    // A box that answers the read-back with the right number whatever it holds.
    if (fault.kind == sim::FaultKind::WrongPayload && fault.code == 1) return true;
    return false;
}

Schedule DrawSchedule(uint64_t seed) {
    Draw draw(seed);
    Schedule s;
    s.seed = seed;
    // Full-size seeds skip the size draws, so every later draw of such a seed comes from an
    // earlier point in the stream.
    s.fullSize = seed % kFullSizeEvery == kFullSizeEvery - 1;
    if (s.fullSize) {
        s.mainSize = 32300;
        s.loaderSize = 2808;
        s.fpgaSize = 1488012;
        s.spiromSize = 65536;
    } else {
        // The main program is 300 to 600 bytes in steps of 4, and the loader 300 to 500. Both stay
        // whole words of at least 300 bytes.
        s.mainSize = 300 + 4 * draw.Below(76);
        s.loaderSize = 300 + 4 * draw.Below(51);
        const uint32_t fpgaShape = draw.Below(100);
        // FPGA image: 8 in 100 have none, 12 are just over one block (2 blocks), 10 are whole
        // packets (56 to 336 bytes), and the other 70 are 1 to 500 bytes.
        s.fpgaSize = fpgaShape < 8    ? 0
                     : fpgaShape < 20 ? kFlashBlockSize + draw.Between(1, 300)
                     : fpgaShape < 30 ? kPacketSize * draw.Between(1, 6)
                                      : draw.Between(1, 500);
        s.spiromSize = draw.Chance(10) ? kPacketSize * draw.Between(1, 4) : draw.Between(1, 400);
    }

    const uint32_t where = draw.Below(100);
    // 4 in 100 have the box absent, 4 have it fail to open, and 92 have it on the bus.
    s.presence = where < 4 ? sim::Presence::Absent : where < 8 ? sim::Presence::OpenFails : sim::Presence::OnBus;
    if (s.presence == sim::Presence::OpenFails) {
        static const Schedule::OpenRefusal kRefusals[] = {Schedule::OpenRefusal::Other,
                                                          Schedule::OpenRefusal::PermissionDenied,
                                                          Schedule::OpenRefusal::AnotherInstance};
        // The refusal is drawn only for a box that fails to open, so this changes how many draws
        // come after.
        s.openRefusal = draw.Pick(kRefusals);
    }
    s.startsInLoader = draw.Chance(4);
    s.secondBox = draw.Chance(20);
    // A twin needs a second box, so twins come in about 10 in 100 passes.
    s.twin = s.secondBox && draw.Chance(50);
    static const uint32_t kDepartures[] = {3000, 3000, 3000, 3000, 200, 1000, 8000};
    s.departureMs = draw.Pick(kDepartures);

    // Taken after the sizes are final, so every fault target matches the images of this pass.
    const Shape shape = ShapeOf(s);
    if (draw.Chance(15)) {
        DrawHarmless(draw, shape, s);
        // Only a box on the bus that starts outside its loader is held to success; the harmless
        // faults alone do not make success required.
        s.mustSucceed = s.presence == sim::Presence::OnBus && !s.startsInLoader;
    } else {
        // From zero to three random faults; mustSucceed stays false for these.
        const uint32_t count = draw.Below(4);
        for (uint32_t i = 0; i < count; ++i) s.faultTexts.push_back(RandomFault(draw, shape));
    }
    // The faults keep the same order as faultTexts, one entry for each text, so the two vectors
    // line up by index.
    for (const std::string& text : s.faultTexts) {
        sim::Fault fault;
        std::string error;
        if (!sim::ParseFaultText(text, fault, error)) {
            // A drawing mistake: make it loud in the pass's report.
            fault.code = 0;
        }
        s.faults.push_back(fault);
    }

    // In 25 in 100 passes the user acts at a time from 0 to 44,999 ms of virtual time.
    if (draw.Chance(25)) {
        static const UserAction kActions[] = {UserAction::WindowClose, UserAction::CloseButton,
                                              UserAction::UpdateAgain};
        s.action = draw.Pick(kActions);
        s.actionAtMs = draw.Below(45000);
    }
    return s;
}

std::string Describe(const Schedule& s) {
    std::ostringstream out;
    out << "seed " << s.seed << "\n";
    out << "  images: main program " << s.mainSize << " bytes, loader " << s.loaderSize << ", FPGA " << s.fpgaSize
        << ", SPIROM " << s.spiromSize << (s.fullSize ? " (the current release's sizes)" : "") << "\n";
    // The presence is checked first; the refusal reason matters only for a box that fails to open.
    out << "  box: "
        << (s.presence == sim::Presence::Absent ? "not on the bus"
            : s.presence == sim::Presence::OpenFails
                ? (s.openRefusal == Schedule::OpenRefusal::PermissionDenied
                       ? "listed, does not open (permission denied)"
                   : s.openRefusal == Schedule::OpenRefusal::AnotherInstance ? "listed, held by another instance"
                                                                             : "listed, does not open")
                : "on the bus")
        << (s.startsInLoader ? ", running its loader" : "") << ", off the bus for " << s.departureMs
        << " ms after each restart"
        << (s.twin        ? "; a second box with its serial number listed after it"
            : s.secondBox ? "; a second box listed after it"
                          : "")
        << "\n";
    if (s.faultTexts.empty()) out << "  faults: none\n";
    // Each fault is printed as a --sim-fault option line, in the order it was armed.
    for (const std::string& text : s.faultTexts) out << "  --sim-fault " << text << "\n";
    switch (s.action) {
        case UserAction::None:
            break;
        case UserAction::WindowClose:
            out << "  window closed at " << s.actionAtMs << " ms\n";
            break;
        case UserAction::CloseButton:
            out << "  Close pressed at " << s.actionAtMs << " ms\n";
            break;
        case UserAction::UpdateAgain:
            out << "  Update pressed again at " << s.actionAtMs << " ms\n";
            break;
    }
    // Printed so that a failure report shows the pass was required to succeed.
    if (s.mustSucceed) out << "  the update retries past every fault: it must succeed\n";
    return out.str();
}

}  // namespace random_pass
