// The command-line syntax of faults and box options.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "sim/FaultText.h"

namespace sim {
namespace {

// One accepted fault text, with the Fault it must parse to; fields not named keep Fault's default
// values.
struct GoodText {
    const char* text;
    Fault expected;
};

class GoodFaultTexts : public ::testing::TestWithParam<GoodText> {};

TEST_P(GoodFaultTexts, ParseToTheirFault) {
    // Starts from a Fault with non-default values, so any field the parser does not set shows up
    // as a mismatch.
    Fault fault;
    fault.code = 99;  // every field must be set by the parser
    fault.delayMs = 12345;
    std::string error;
    // On failure the parser's error text is printed with the assertion.
    ASSERT_TRUE(ParseFaultText(GetParam().text, fault, error)) << error;
    const Fault& want = GetParam().expected;
    EXPECT_EQ(fault.code, want.code);
    EXPECT_EQ(fault.stat, want.stat);
    EXPECT_EQ(fault.block, want.block);
    EXPECT_EQ(fault.occurrence, want.occurrence);
    EXPECT_EQ(fault.kind, want.kind);
    EXPECT_EQ(fault.delayMs, want.delayMs);
    EXPECT_EQ(fault.answerCode, want.answerCode);
    EXPECT_EQ(fault.count, want.count);
    // payloadOffset and payloadValue are compared in the round-trip test, not here.
    EXPECT_EQ(fault.box, want.box);
}

// Names map to codes (VER 16, IICR 1, IICW 2, GPIOW 5, GPIOR 6, SPIR 11, LOAD 14, RESET 15, FLW2
// 105), and a bare number such as 42 is taken as the code. Step names map to stat values (LOAD
// start 0, record 1, end 2, run 4; FLW2 start 0, packet 2, blockend 3), "#every" becomes
// occurrence 0, and a leading "SIMnnnn:" or number sets box.
const GoodText kGood[] = {
    {"VER=noanswer", {.code = 16, .kind = FaultKind::NoAnswer}},
    {"ver#2=noanswer", {.code = 16, .occurrence = 2, .kind = FaultKind::NoAnswer}},
    {"IICR#every=late:400", {.code = 1, .occurrence = 0, .kind = FaultKind::LateAnswer, .delayMs = 400}},
    {"GPIOR=seq", {.code = 6, .kind = FaultKind::WrongSequence}},
    {"SPIR=code:10", {.code = 11, .kind = FaultKind::WrongCode, .answerCode = 10}},
    {"VER=unrouted", {.code = 16, .kind = FaultKind::UnroutedCode, .answerCode = 3}},
    {"VER=unrouted:101", {.code = 16, .kind = FaultKind::UnroutedCode, .answerCode = 101}},
    {"VER=zeros:4", {.code = 16, .kind = FaultKind::CodeZeroReports, .count = 4}},
    {"VER=extra", {.code = 16, .kind = FaultKind::ExtraReports, .count = 1}},
    {"VER=extra:2:102", {.code = 16, .kind = FaultKind::ExtraReports, .answerCode = 102, .count = 2}},
    {"IICW#3=writefail", {.code = 2, .occurrence = 3, .kind = FaultKind::WriteFailure}},
    {"LOAD.record#40=unplug", {.code = 14, .stat = 1, .occurrence = 40, .kind = FaultKind::Unplug}},
    {"LOAD.end=crc", {.code = 14, .stat = 2, .kind = FaultKind::CrcError}},
    {"LOAD.run#2=noreturn", {.code = 14, .stat = 4, .occurrence = 2, .kind = FaultKind::NoReturn}},
    {"LOAD.run=wrongmode", {.code = 14, .stat = 4, .kind = FaultKind::ReturnWrongMode}},
    {"LOAD.start=late:350", {.code = 14, .stat = 0, .kind = FaultKind::LateAnswer, .delayMs = 350}},
    {"RESET=return:70000", {.code = 15, .kind = FaultKind::ReturnAfter, .delayMs = 70000}},
    {"FLW2.blockend@3#1=crc", {.code = 105, .stat = 3, .block = 3, .occurrence = 1, .kind = FaultKind::CrcError}},
    {"FLW2.blockend@0#every=crc", {.code = 105, .stat = 3, .block = 0, .occurrence = 0, .kind = FaultKind::CrcError}},
    {"FLW2.packet@2#500=unplug", {.code = 105, .stat = 2, .block = 2, .occurrence = 500, .kind = FaultKind::Unplug}},
    {"FLW2.start=late:6000", {.code = 105, .stat = 0, .kind = FaultKind::LateAnswer, .delayMs = 6000}},
    {"FLW2.3=crc", {.code = 105, .stat = 3, .kind = FaultKind::CrcError}},
    {"42=noanswer", {.code = 42, .kind = FaultKind::NoAnswer}},
    {"IICR=payload:12:2", {.code = 1, .kind = FaultKind::WrongPayload, .payloadOffset = 12, .payloadValue = 2}},
    {"LOAD.end#2=payload:3:255",
     {.code = 14,
      .stat = 2,
      .occurrence = 2,
      .kind = FaultKind::WrongPayload,
      .payloadOffset = 3,
      .payloadValue = 255}},
    {"IICW#3=ignore", {.code = 2, .occurrence = 3, .kind = FaultKind::NotApplied}},
    {"FLW2.packet@1#7=ignore", {.code = 105, .stat = 2, .block = 1, .occurrence = 7, .kind = FaultKind::NotApplied}},
    {"RESET=lost", {.code = 15, .kind = FaultKind::Lost}},
    {"GPIOW#every=lost", {.code = 5, .occurrence = 0, .kind = FaultKind::Lost}},
    {"SIM0002:FLW2.blockend@0#every=crc",
     {.code = 105, .stat = 3, .block = 0, .occurrence = 0, .kind = FaultKind::CrcError, .box = 2}},
    {"4:VER=noanswer", {.code = 16, .kind = FaultKind::NoAnswer, .box = 4}},
};

// A row's name: its text with every character that a test name cannot hold
// spelled out ("FLW2.blockend@3#1=crc" -> "FLW2_blockend_at3_n1_is_crc").
std::string RowName(const std::string& text) {
    std::string name;
    for (char c : text) {
        // isalnum is given an unsigned char because passing it a negative char value is undefined.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (c == '@') {
            name += "_at";
        } else if (c == '#') {
            name += "_n";
        } else if (c == '=') {
            name += "_is_";
        } else {
            name += '_';
        }
    }
    // An empty text would give an empty test name, so it is named "empty"; the "" row in kBad
    // becomes "0_empty".
    return name.empty() ? "empty" : name;
}

// The parameter names each generated test after the row's text.
INSTANTIATE_TEST_SUITE_P(Sim, GoodFaultTexts, ::testing::ValuesIn(kGood),
                         [](const ::testing::TestParamInfo<GoodText>& row) { return RowName(row.param.text); });

// Formatting must round-trip: its text parses back to the same fields and formats to the same text
// again.
TEST_P(GoodFaultTexts, WrittenBackAsTextReadBackToTheSameFault) {
    Fault first;
    std::string error;
    ASSERT_TRUE(ParseFaultText(GetParam().text, first, error)) << error;
    const std::string text = FormatFaultText(first);
    Fault second;
    ASSERT_TRUE(ParseFaultText(text, second, error)) << text << ": " << error;
    EXPECT_EQ(FormatFaultText(second), text);
    EXPECT_EQ(second.code, first.code);
    EXPECT_EQ(second.stat, first.stat);
    EXPECT_EQ(second.block, first.block);
    EXPECT_EQ(second.occurrence, first.occurrence);
    EXPECT_EQ(second.kind, first.kind);
    EXPECT_EQ(second.delayMs, first.delayMs);
    EXPECT_EQ(second.answerCode, first.answerCode);
    EXPECT_EQ(second.count, first.count);
    EXPECT_EQ(second.payloadOffset, first.payloadOffset);
    EXPECT_EQ(second.payloadValue, first.payloadValue);
    EXPECT_EQ(second.box, first.box);
}

TEST(FaultTextForm, IsCanonical) {
    Fault fault;
    std::string error;
    ASSERT_TRUE(ParseFaultText("flw2.3@3=crc", fault, error)) << error;
    // The numeric step 3 is spelled blockend, and the default occurrence is written out as #1.
    EXPECT_EQ(FormatFaultText(fault), "FLW2.blockend@3#1=crc");
    ASSERT_TRUE(ParseFaultText("ver#every=late:400", fault, error)) << error;
    EXPECT_EQ(FormatFaultText(fault), "VER#every=late:400");
    ASSERT_TRUE(ParseFaultText("42=extra", fault, error)) << error;
    // The canonical form writes out every default: occurrence #1, count 1 and answerCode 0.
    EXPECT_EQ(FormatFaultText(fault), "42#1=extra:1:0");
    ASSERT_TRUE(ParseFaultText("3:flw2.3@3#every=crc", fault, error)) << error;
    // Box 3 is written as its serial, SIM followed by four zero-padded digits.
    EXPECT_EQ(FormatFaultText(fault), "SIM0003:FLW2.blockend@3#every=crc");
    ASSERT_TRUE(ParseFaultText("sim0012:ver=noanswer", fault, error)) << error;
    // The serial prefix is matched case-insensitively, so "sim0012" names box 12.
    EXPECT_EQ(fault.box, 12u);
}

class BadFaultTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(BadFaultTexts, AreRefusedWithAReasonAndLeaveTheFaultAlone) {
    Fault fault;
    fault.code = 77;
    std::string error;
    // A refused text must fail with a non-empty reason and leave the Fault untouched, which code
    // 77 staying in place shows.
    EXPECT_FALSE(ParseFaultText(GetParam(), fault, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fault.code, 77);
}

// Each row is refused for one reason: an unknown name, a number out of range, a step or block on a
// command that has none, a fault on the wrong step, or arguments that are missing, extra or out of
// range.
const char* const kBad[] = {
    "",
    "VER",                // no fault
    "VER=",               // empty fault
    "BOGUS=noanswer",     // unknown command
    "256=noanswer",       // code out of range
    "VER=explode",        // unknown fault
    "0:VER=noanswer",     // box numbers start at 1
    "SIMX:VER=noanswer",  // not a box
    "65:VER=noanswer",    // more boxes than a bus holds
    "VER#0=noanswer",     // occurrences count from 1
    "VER#x=noanswer",
    "VER#-1=noanswer",
    "VER.start=noanswer",   // only LOAD and FLW2 have steps
    "LOAD.flash=noanswer",  // not a LOAD step
    "FLW2.run=noanswer",    // not an FLW2 step
    "LOAD@1=noanswer",      // only FLW2 has blocks
    "FLW2.blockend@x=crc",
    "VER=late",  // late needs its delay
    "VER=late:abc",
    "VER=late:400:5",
    "VER=late:99999999999",
    "VER=code",
    "VER=code:256",
    "VER=noanswer:1",  // takes no argument
    "VER=zeros:x",
    "VER=crc",  // crc belongs to LOAD.end or FLW2.blockend
    "LOAD=crc",
    "FLW2.packet=crc",
    "VER=noreturn",  // returns follow RESET or LOAD.run only
    "LOAD.end=wrongmode",
    "FLW2=return:100",
    "IICR=payload",  // payload needs its byte and value
    "IICR=payload:12",
    "IICR=payload:2:0",  // bytes 1 and 2 are code: and seq
    "IICR=payload:128:0",
    "IICR=payload:12:256",
    "RESET=payload:3:0",  // never answered
    "LOAD.run=payload:3:0",
    "FLW2.packet=payload:4:0",
    "VER=ignore",  // changes nothing in the box
    "IICR=lost",
    "IICW=ignore:1",
};

INSTANTIATE_TEST_SUITE_P(Sim, BadFaultTexts, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             // kBad names lead with the row index, so texts that map to the same
                             // name, such as ones that differ only in '.' versus ':', still get
                             // distinct test names.
                             return std::to_string(row.index) + "_" + RowName(row.param);
                         });

TEST(BoxOptions, LoaderStartsTheBoxInItsLoader) {
    BoxConfig config;
    std::string error;
    // Option names are matched without regard to case, so "loader" and "MAIN" are both accepted.
    ASSERT_TRUE(ParseBoxOption("loader", config, error)) << error;
    EXPECT_EQ(config.mode, Mode::Loader);
    ASSERT_TRUE(ParseBoxOption("MAIN", config, error)) << error;
    EXPECT_EQ(config.mode, Mode::MainProgram);
    // An unknown option is refused with a non-empty reason.
    EXPECT_FALSE(ParseBoxOption("bootloader", config, error));
    EXPECT_FALSE(error.empty());
}

TEST(BoxOptions, AbsentAndOpenfailSayWhereTheBoxIs) {
    BoxConfig config;
    std::string error;
    // A default BoxConfig puts the box on the bus.
    EXPECT_EQ(config.presence, Presence::OnBus);
    ASSERT_TRUE(ParseBoxOption("absent", config, error)) << error;
    EXPECT_EQ(config.presence, Presence::Absent);
    // A later option overwrites the presence that an earlier one set.
    ASSERT_TRUE(ParseBoxOption("OpenFail", config, error)) << error;
    EXPECT_EQ(config.presence, Presence::OpenFails);
}

TEST(BoxOptions, ArriveAndLeaveScriptThePresenceAndReadBackAsWritten) {
    BoxConfig config;
    std::string error;
    ASSERT_TRUE(ParseBoxOption("arrive@2500", config, error)) << error;
    // Each arrive or leave option appends one change, in the order given.
    ASSERT_TRUE(ParseBoxOption("LEAVE@9000", config, error)) << error;
    ASSERT_EQ(config.presenceChanges.size(), 2u);
    EXPECT_EQ(config.presenceChanges[0], (PresenceChange{2500, true}));
    EXPECT_EQ(config.presenceChanges[1], (PresenceChange{9000, false}));
    // Since the first change is an arrival, the box starts off the bus.
    EXPECT_TRUE(StartsOffTheBus(config));
    for (const PresenceChange& change : config.presenceChanges) {
        BoxConfig again;
        // FormatPresenceChange writes a change back as an option that parses to the same single
        // change.
        ASSERT_TRUE(ParseBoxOption(FormatPresenceChange(change), again, error)) << error;
        EXPECT_EQ(again.presenceChanges, std::vector<PresenceChange>{change});
    }
    EXPECT_FALSE(ParseBoxOption("arrive@", config, error));
    EXPECT_FALSE(ParseBoxOption("leave@-1", config, error));
    // This time is above the accepted bound, and the error shows the expected form.
    EXPECT_FALSE(ParseBoxOption("arrive@86400001", config, error));
    EXPECT_NE(error.find("arrive@MS"), std::string::npos) << error;
    // None of the refused options added a change.
    EXPECT_EQ(config.presenceChanges.size(), 2u);
}

TEST(BoxOptions, ABoxPrefixNamesTheBoxByNumberOrSerial) {
    std::optional<uint32_t> box;
    std::string rest, error;
    ASSERT_TRUE(SplitBoxPrefix("SIM0002:arrive@10", box, rest, error)) << error;
    // The serial SIM0002 gives box 2, and the text after the colon is returned as the rest.
    EXPECT_EQ(box, 2u);
    EXPECT_EQ(rest, "arrive@10");
    ASSERT_TRUE(SplitBoxPrefix("loader", box, rest, error)) << error;
    // Without a prefix, no box is named and the call still succeeds.
    EXPECT_FALSE(box);
    // Box numbers start at 1, so 0 is refused, and so is a prefix that is neither a number nor a
    // serial.
    EXPECT_FALSE(SplitBoxPrefix("0:loader", box, rest, error));
    EXPECT_FALSE(SplitBoxPrefix("SIMX:loader", box, rest, error));
}

}  // namespace
}  // namespace sim
