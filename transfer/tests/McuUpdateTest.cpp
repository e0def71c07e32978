// The microcontroller update through LOAD against the simulated box: what the
// box ends up with, the records it received, the log and the progress.
#include <gtest/gtest.h>

#include "TransferTestSupport.h"
#include "device/DeviceIds.h"

namespace transfer_test {
namespace {

constexpr uint8_t kLoad = 14;
constexpr uint32_t kLoaderAddress = 0x10001000;

class McuUpdate : public BoxTest {
protected:
    // The LOAD reports of one transfer: the n-th start step (0-based) up to
    // and including the run step that follows it.
    std::vector<Report> Transfer(size_t index) const {
        std::vector<Report> out;
        size_t starts = 0;
        bool inside = false;
        for (const Report& report : ReportsOf(Received(), kLoad)) {
            if (report[3] == 0) inside = starts++ == index;
            if (inside) out.push_back(report);
            if (inside && report[3] == 4) break;
        }
        return out;
    }
};

TEST_F(McuUpdate, BoxRunsTheNewMainProgramAndHoldsBothImagesByteForByte) {
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);

    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));

    EXPECT_EQ(box->McuLoader(), loader);
    EXPECT_EQ(box->LoaderAddress(), kLoaderAddress);
    EXPECT_EQ(box->McuMainProgram(), image);
    EXPECT_EQ(box->GetMode(), sim::Mode::MainProgram);
    EXPECT_EQ(box->RunningVersion(), 5010u);
    EXPECT_TRUE(device->IsOpen());

    EXPECT_TRUE(LoggedInOrder({
        L"uCOM update start.",
        L"image: Ver. 0.5.10 (32300bytes)",
        L"loader: Ver. 0.1.1 (2808bytes)",
        L"loader update start.",
        L"Target Ver. 0.5.9",  // the box's main program receives the loader
        L"load end : loader",
        L"loader update finished.",
        L"Wait for re-opening loader",
        L"Succeeded to open loader.",
        L"image update start.",
        L"Target Ver. 0.1.1",  // the new loader (its header says 1001) receives the main program
        L"load end : loader\n",
        L"image update finished.",
        L"Wait for re-opening main program",
        L"Succeeded to open main program.",
        L"uCOM update finished.",
    })) << ::testing::PrintToString(Messages());
    EXPECT_FALSE(Logged(L"uCOM update failed."));
    for (const std::string& line : box->Protocol()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;

    ASSERT_FALSE(progress.events.empty());
    EXPECT_EQ(progress.events.front(), (Progress{1, 0, 2808 + 32300}));
    EXPECT_EQ(progress.events.back(), (Progress{1, 2, 0}));
}

// The worked numbers of a 2808-byte loader: 176 records, progress lines at
// the first record at or past each tenth, the last report 2800.
TEST_F(McuUpdate, LoaderOf2808BytesSends176RecordsWithLinesAtTheTenths) {
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));

    EXPECT_EQ(ReportsOf(Transfer(0), kLoad, 1).size(), 176u);
    std::vector<std::wstring> lines;
    for (const std::wstring& message : Messages()) {
        if (message.rfind(L"send ", 0) == 0 && message.back() == L'\n') lines.push_back(message);
    }
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"send 288bytes\n", L"send 560bytes\n", L"send 848bytes\n",
                                                L"send 1120bytes\n", L"send 1408bytes\n", L"send 1680bytes\n",
                                                L"send 1968bytes\n", L"send 2240bytes\n", L"send 2528bytes\n"}));

    // Stage-1 running reports: the loader's 175 (16 ... 2800), then the main
    // program's, continuing from the loader's size; the last record of each
    // transfer is not reported, so the total is never reached.
    std::vector<int32_t> running;
    for (const Progress& p : progress.events) {
        if (p.state == 1) running.push_back(p.value);
    }
    const size_t mainRecords = (32300 + 15) / 16;
    ASSERT_EQ(running.size(), 175u + mainRecords - 1);
    for (size_t i = 0; i < 175; ++i) EXPECT_EQ(running[i], static_cast<int32_t>(16 * (i + 1)));
    EXPECT_EQ(running[174], 2800);
    EXPECT_EQ(running[175], 2808 + 16);
    EXPECT_EQ(running.back(), static_cast<int32_t>(2808 + 16 * (mainRecords - 1)));
    EXPECT_LT(running.back(), 2808 + 32300);

    // The main program's lines have no line feed.
    EXPECT_TRUE(Logged(L"send 3232bytes"));  // 32300 / 10 = 3230: the first offset at or past it
}

// One buffer per transfer: every step writes only its own fields.
TEST_F(McuUpdate, RequestsReuseOneBufferAsTheBoxExpects) {
    // 2808 = 175 * 16 + 8: the last record carries two image words.
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    // 32300 = 2018 * 16 + 12: three image words in the last record.
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));

    const struct {
        const std::vector<uint8_t>& bytes;
        uint32_t base;
        size_t transfer;
    } transfers[] = {{loader, kLoaderAddress, 0}, {image, 0, 1}};
    for (const auto& t : transfers) {
        SCOPED_TRACE(t.transfer);
        const std::vector<Report> reports = Transfer(t.transfer);
        const uint32_t size = static_cast<uint32_t>(t.bytes.size());
        const size_t records = (size + 15) / 16;
        ASSERT_EQ(reports.size(), records + 3);

        // Start step: a zeroed buffer with the header.
        const Report& start = reports.front();
        EXPECT_EQ(start[0], 0);
        EXPECT_EQ(start[3], 0);
        EXPECT_TRUE(std::all_of(start.begin() + 4, start.end(), [](uint8_t b) { return b == 0; }));

        Report previous = start;
        for (size_t r = 0; r < records; ++r) {
            const Report& record = reports[1 + r];
            ASSERT_EQ(record[3], 1);
            EXPECT_EQ(U32At(record, 4), t.base + 16 * r);
            for (size_t k = 0; k < 4; ++k) {
                const size_t first = 16 * r + 4 * k;
                for (size_t b = 0; b < 4; ++b) {
                    // Words past the end of the image keep the previous record's values.
                    const uint8_t expected = first < size ? t.bytes[first + b] : previous[8 + 4 * k + b];
                    EXPECT_EQ(record[8 + 4 * k + b], expected) << "record " << r << " word " << k;
                }
            }
            EXPECT_TRUE(std::all_of(record.begin() + 24, record.end(), [](uint8_t b) { return b == 0; }));
            previous = record;
        }
        // In these images the kept words are not what the image would give.
        EXPECT_NE(U32At(reports[records], 20), 0u);

        const Report& end = reports[records + 1];
        ASSERT_EQ(end[3], 2);
        EXPECT_EQ(U32At(end, 4), t.base);
        EXPECT_EQ(U32At(end, 8), size);
        EXPECT_EQ(U32At(end, 12), ReferenceCrc32(t.bytes.data(), size));
        EXPECT_TRUE(std::equal(end.begin() + 16, end.begin() + 24, previous.begin() + 16));  // kept

        const Report& run = reports[records + 2];
        ASSERT_EQ(run[3], 4);
        EXPECT_EQ(U32At(run, 4), t.base);
        EXPECT_TRUE(std::equal(run.begin() + 8, run.end(), end.begin() + 8));  // size, CRC, kept words

        // Sequence numbers run on from request to request.
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i][2], static_cast<uint8_t>(reports[i - 1][2] + 1));
        }
    }
}

TEST_F(McuUpdate, ImageOfWholeRecordsSendsNoEmptyRecord) {
    const std::vector<uint8_t> loader = MakeMcuImage(320, 1001, kLoaderAddress, 0x31);
    const std::vector<uint8_t> image = MakeMcuImage(512, 5011, 0, 0x32);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));

    const std::vector<Report> records = ReportsOf(Transfer(0), kLoad, 1);
    ASSERT_EQ(records.size(), 20u);
    EXPECT_EQ(U32At(records.back(), 4), kLoaderAddress + 320 - 16);
    EXPECT_EQ(ReportsOf(Transfer(1), kLoad, 1).size(), 32u);
    EXPECT_EQ(box->McuLoader(), loader);
    EXPECT_EQ(box->McuMainProgram(), image);

    // The last record of each transfer is not reported, also when it is full.
    std::vector<int32_t> running;
    for (const Progress& p : progress.events) {
        if (p.state == 1) running.push_back(p.value);
    }
    ASSERT_EQ(running.size(), 19u + 31u);
    EXPECT_EQ(running[18], 320 - 16);
    EXPECT_EQ(running.back(), 320 + 512 - 16);
}

// The pauses: 500 ms before the loader, 1000 ms before looking for the loader,
// 15 s before looking for the new main program. The box is back 3 s after each
// run step, so without the 15 s pause the stage would end far sooner.
TEST_F(McuUpdate, PausesBeforeTheTransfersAndBeforeEachReopen) {
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    const uint64_t before = NowMs();
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), nullptr));
    const uint64_t elapsed = NowMs() - before;
    const uint32_t departure = box->Config().departureMs;
    EXPECT_GE(elapsed, 500u + std::max<uint64_t>(1000u, departure) + 15000u);
    EXPECT_LT(elapsed, 500u + departure + 500u + 15000u + 1000u);
}

// A box back 200 ms after the loader's run step is found only after the
// 1000 ms pause: the 3 s of the usual box would hide a missing pause.
class McuUpdateQuickBox : public McuUpdate {
protected:
    sim::BoxConfig Config() const override {
        sim::BoxConfig config;
        config.departureMs = 200;
        return config;
    }
};

TEST_F(McuUpdateQuickBox, WaitsTheWhole1000MsBeforeLookingForTheLoader) {
    const std::vector<uint8_t> loader = MakeMcuImage(320, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(512, 5010, 0, 0x22);
    const uint64_t before = NowMs();
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), nullptr));
    // 500 ms before the loader, 1000 ms before the wait for it (found at
    // once), 15000 ms before the wait for the main program (found at once).
    EXPECT_EQ(NowMs() - before, 500u + 1000u + 15000u);
    EXPECT_EQ(ReportsOf(Received(), 16).size(), 3u) << "one VER at the start and one per wait";
}

// The end step's answer: only status 3 is a CRC error; a box answering 0 or
// 0xFF has accepted the image.
class McuUpdateEndStatus : public McuUpdate, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(McuUpdateEndStatus, AnyStatusButThreeIsAccepted) {
    box->AddFault(sim::Fault{.code = 14,
                             .stat = 2,
                             .occurrence = 0,
                             .kind = sim::FaultKind::WrongPayload,
                             .payloadOffset = 3,
                             .payloadValue = GetParam()});
    const std::vector<uint8_t> loader = MakeMcuImage(320, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(512, 5010, 0, 0x22);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), nullptr));
    EXPECT_FALSE(Logged(L"CRC error!"));
    EXPECT_EQ(ReportsOf(Received(), kLoad, 4).size(), 2u) << "both run steps sent";
    EXPECT_EQ(box->McuMainProgram(), image);
    EXPECT_EQ(box->RunningVersion(), 5010u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, McuUpdateEndStatus, ::testing::Values(uint8_t{0}, uint8_t{0xFF}),
                         [](const ::testing::TestParamInfo<uint8_t>& row) {
                             return "Status" + std::to_string(row.param);
                         });

TEST_F(McuUpdate, NullCallbackRunsTheSameSteps) {
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), nullptr));
    EXPECT_EQ(box->McuMainProgram(), image);
    EXPECT_EQ(ReportsOf(Received(), kLoad).size(), (2808 + 15) / 16 + (32300 + 15) / 16 + 6);
    EXPECT_TRUE(Logged(L"uCOM update finished."));
}

// A 300-byte main program holds both header words: accepted.
TEST_F(McuUpdate, MainProgramOfExactlyTheMinimumSizeIsAccepted) {
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(300, 5010, 0, 0x41);
    ASSERT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));
    EXPECT_EQ(box->McuMainProgram(), image);
}

// The update refuses only sibling model C; any other device is updated.
class McuUpdateOnSiblingC : public McuUpdate {
protected:
    sim::BoxConfig Config() const override {
        sim::BoxConfig config;
        config.productId = kSiblingProductIdC;
        return config;
    }
};

TEST_F(McuUpdateOnSiblingC, RefusedWithoutAWord) {
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    EXPECT_FALSE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(Received().empty());
}

class McuUpdateOnOtherModel : public McuUpdate {
protected:
    sim::BoxConfig Config() const override {
        sim::BoxConfig config;
        config.productId = static_cast<uint16_t>(kTargetProductId + 0x40);
        return config;
    }
};

TEST_F(McuUpdateOnOtherModel, IsNotRefused) {
    ASSERT_NE(box->Config().productId, kSiblingProductIdC);
    const std::vector<uint8_t> loader = MakeMcuImage(2808, 1001, kLoaderAddress, 0x11);
    const std::vector<uint8_t> image = MakeMcuImage(32300, 5010, 0, 0x22);
    EXPECT_TRUE(device->UpdateMcu(ViewOf(image), ViewOf(loader), &progress));
    EXPECT_EQ(box->McuMainProgram(), image);
}

}  // namespace
}  // namespace transfer_test
