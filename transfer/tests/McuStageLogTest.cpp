// The whole device log of the uCOM stage, line for line and in order, on both
// of its paths: from the main program (loader, then main program) and
// through a loader found running (the main program alone), each to its
// success and to the failures of its second half.
#include <gtest/gtest.h>

#include <initializer_list>

#include "TransferTestSupport.h"

namespace transfer_test {
namespace {

constexpr uint32_t kLoaderAddress = 0x10001000;

using Lines = std::vector<std::wstring>;

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A loader of 320 bytes: a line at the first record at or past each tenth
// (32 bytes), the last record (304) without one.
const Lines kLoaderSent = {L"send 32bytes\n",  L"send 64bytes\n",  L"send 96bytes\n",
                           L"send 128bytes\n", L"send 160bytes\n", L"send 192bytes\n",
                           L"send 224bytes\n", L"send 256bytes\n", L"send 288bytes\n"};
// A main program of 400 bytes: tenths of 40 bytes, the last record (384) without a line.
const Lines kImageSent = {L"send 48bytes",  L"send 80bytes",  L"send 128bytes", L"send 160bytes", L"send 208bytes",
                          L"send 240bytes", L"send 288bytes", L"send 320bytes", L"send 368bytes"};

// From the main program: the checks and the loader's half, up to the wait
// for the box to come back running the loader.
const Lines kFromMainLoaderSent =
    Join({{L"uCOM update start.", L"image: Ver. 0.5.10 (400bytes)", L"loader: Ver. 0.1.1 (320bytes)",
           L"loader update start.", L"Target Ver. 0.5.9"},  // the box's main program receives the loader
          kLoaderSent,
          {L"load end : loader", L"loader update finished.", L"Wait for re-opening loader"}});
const Lines kFromMainUpToTheLoader = Join({kFromMainLoaderSent, {L"Succeeded to open loader."}});
const Lines kFromLoaderStart = {L"uCOM update start.", L"loader found: main program sent through it."};

struct StageLogCase {
    const char* name;
    bool startsInLoader;  // then the stage is asked to recover
    std::vector<sim::Fault> faults;
    Lines lines;
    bool succeeds;
};

void PrintTo(const StageLogCase& c, std::ostream* out) { *out << c.name; }

class McuStageLog : public BoxTest, public ::testing::WithParamInterface<StageLogCase> {
protected:
    sim::BoxConfig Config() const override {
        sim::BoxConfig config;
        if (GetParam().startsInLoader) config.mode = sim::Mode::Loader;
        return config;
    }
};

TEST_P(McuStageLog, IsExactlyTheseLines) {
    const StageLogCase& c = GetParam();
    for (const sim::Fault& fault : c.faults) box->AddFault(fault);
    const std::vector<uint8_t> image = MakeMcuImage(400, 5010, 0, 0x22);
    const std::vector<uint8_t> loader = MakeMcuImage(320, 1001, kLoaderAddress, 0x11);
    const CDevice::LoaderAtStart atStart =
        c.startsInLoader ? CDevice::LoaderAtStart::Recover : CDevice::LoaderAtStart::Refuse;

    EXPECT_EQ(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress, atStart), c.succeeds);

    EXPECT_EQ(Messages(), c.lines);
    ASSERT_FALSE(progress.events.empty());
    EXPECT_EQ(progress.events.back(), (Progress{1, 2, c.succeeds ? 0 : 1}));
}

const StageLogCase kStageLogs[] = {
    {"FromMainProgramSucceeds",
     false,
     {},
     Join({kFromMainUpToTheLoader,
           {L"image update start.", L"Target Ver. 0.1.1"},  // the new loader receives the main program
           kImageSent,
           {L"load end : loader\n", L"image update finished.", L"Wait for re-opening main program",
            L"Succeeded to open main program.", L"uCOM update finished."}}),
     true},
    {"FromMainProgramLoaderNeverComesBack",
     false,
     {LoadFault(4, sim::FaultKind::NoReturn, 1)},
     Join({kFromMainLoaderSent, {L"Failed to open loader.", L"uCOM update failed."}}),
     false},
    {"FromMainProgramImageCrcError",
     false,
     {LoadFault(2, sim::FaultKind::CrcError, 2)},
     Join({kFromMainUpToTheLoader,
           {L"image update start.", L"Target Ver. 0.1.1"},
           kImageSent,
           {L"CRC error!", L"uCOM update failed."}}),
     false},
    {"FromMainProgramMainProgramNeverComesBack",
     false,
     {LoadFault(4, sim::FaultKind::NoReturn, 2)},
     Join({kFromMainUpToTheLoader,
           {L"image update start.", L"Target Ver. 0.1.1"},
           kImageSent,
           {L"load end : loader\n", L"image update finished.", L"Wait for re-opening main program",
            L"Failed to open main program.", L"uCOM update failed."}}),
     false},
    {"ThroughLoaderSucceeds",
     true,
     {},
     Join({kFromLoaderStart,
           {L"image update start.", L"Target Ver. 0.1.0"},  // the loader in the box (version 1000)
           kImageSent,
           {L"load end : loader\n", L"image update finished.", L"Wait for re-opening main program",
            L"Succeeded to open main program.", L"uCOM update finished."}}),
     true},
    {"ThroughLoaderImageStartUnanswered",
     true,
     {LoadFault(0, sim::FaultKind::NoAnswer, 1)},
     Join({kFromLoaderStart, {L"image update start.", L"command time out: LOAD(stat=0)", L"uCOM update failed."}}),
     false},
    {"ThroughLoaderImageCrcError",
     true,
     {LoadFault(2, sim::FaultKind::CrcError, 1)},
     Join({kFromLoaderStart,
           {L"image update start.", L"Target Ver. 0.1.0"},
           kImageSent,
           {L"CRC error!", L"uCOM update failed."}}),
     false},
    {"ThroughLoaderMainProgramNeverComesBack",
     true,
     {LoadFault(4, sim::FaultKind::NoReturn, 1)},
     Join({kFromLoaderStart,
           {L"image update start.", L"Target Ver. 0.1.0"},
           kImageSent,
           {L"load end : loader\n", L"image update finished.", L"Wait for re-opening main program",
            L"Failed to open main program.", L"uCOM update failed."}}),
     false},
};

INSTANTIATE_TEST_SUITE_P(Paths, McuStageLog, ::testing::ValuesIn(kStageLogs),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace transfer_test
