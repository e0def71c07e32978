// The simulated bus: listing, opening, read queues and closing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "device/DeviceIds.h"
#include "sim/tests/BoxFixture.h"

namespace sim::test {
namespace {

using Bus = BoxFixture;

// Builds a listed interface that is not a SimBox, with valid capabilities and 20-byte reports both
// ways, so listing must filter it by IDs alone.
platform::HidDeviceInfo ForeignInterface(const std::wstring& path, uint16_t vendorId, uint16_t productId) {
    platform::HidDeviceInfo foreign;
    foreign.path = path;
    foreign.vendorId = vendorId;
    foreign.productId = productId;
    foreign.capabilitiesValid = true;
    foreign.inputReportLength = 20;
    foreign.outputReportLength = 20;
    return foreign;
}

// Reduces an enumeration to its paths so a whole listing, order included, can be compared in one
// assertion.
std::vector<std::wstring> Paths(const std::vector<platform::HidDeviceInfo>& listed) {
    std::vector<std::wstring> paths;
    for (const auto& info : listed) paths.push_back(info.path);
    return paths;
}

TEST_F(Bus, ListsTheInterfacesOfTheAskedIdsInTheOrderAdded) {
    // XOR with 0x0100 flips one bit, so this vendor ID always differs from kMakerVendorId while
    // the product ID stays the same as the box's.
    const uint16_t otherVendor = static_cast<uint16_t>(kMakerVendorId ^ 0x0100);
    m_bus->AddForeignInterface(ForeignInterface(L"sim:046d:c52b:X", 0x046d, 0xc52b));
    m_bus->AddForeignInterface(ForeignInterface(L"sibling", kMakerVendorId, kSiblingProductIdC));
    m_bus->AddForeignInterface(ForeignInterface(L"other-vendor", otherVendor, kTargetProductId));
    // This interface shares both IDs with the boxes, so it must appear in their listing, between
    // the fixture's box and the second box.
    m_bus->AddForeignInterface(ForeignInterface(L"foreign-target", kMakerVendorId, kTargetProductId));
    BoxConfig second;
    second.path = L"sim:1209:0001:SIM0002";
    second.serialNumber = L"SIM0002";
    m_bus->AddBox(second);

    // Expected order is insertion order across boxes and foreign interfaces: the fixture's box
    // SIM0001 first, then foreign-target, then SIM0002.
    const auto listed = m_bus->Enumerate(kMakerVendorId, kTargetProductId);
    ASSERT_EQ(Paths(listed),
              (std::vector<std::wstring>{L"sim:1209:0001:SIM0001", L"foreign-target", L"sim:1209:0001:SIM0002"}));
    EXPECT_EQ(listed[0].vendorId, kMakerVendorId);
    EXPECT_EQ(listed[0].productId, kTargetProductId);
    EXPECT_TRUE(listed[0].capabilitiesValid);
    EXPECT_EQ(listed[0].inputReportLength, 128);
    EXPECT_EQ(listed[0].outputReportLength, 128);
    EXPECT_EQ(listed[0].serialNumber, L"SIM0001");
    EXPECT_EQ(listed[0].productString, L"ZEMK R4 B");
    EXPECT_EQ(listed[2].serialNumber, L"SIM0002");
    // Each other pair of IDs lists its own interface alone, whatever it shares with the boxes.
    EXPECT_EQ(Paths(m_bus->Enumerate(0x046d, 0xc52b)), std::vector<std::wstring>{L"sim:046d:c52b:X"});
    EXPECT_EQ(Paths(m_bus->Enumerate(kMakerVendorId, kSiblingProductIdC)), std::vector<std::wstring>{L"sibling"});
    EXPECT_EQ(Paths(m_bus->Enumerate(otherVendor, kTargetProductId)), std::vector<std::wstring>{L"other-vendor"});
    // Each ID matches some entry on its own, but no entry has this pair, so nothing is listed.
    EXPECT_TRUE(m_bus->Enumerate(0x046d, kTargetProductId).empty());
    EXPECT_EQ(m_bus->BoxCount(), 2u);
    // Box(i) returns a reference to the same stored box each time; index 1 is the second box
    // added, after the fixture's.
    EXPECT_EQ(&m_bus->Box(1), &m_bus->Box(1));
    EXPECT_EQ(m_bus->Box(1).Config().serialNumber, L"SIM0002");
}

TEST_F(Bus, AnAbsentBoxIsNeverListedNorOpened) {
    BoxConfig absent;
    absent.path = L"sim:1209:0001:SIM0002";
    absent.serialNumber = L"SIM0002";
    absent.presence = Presence::Absent;
    m_bus->AddBox(absent);
    const auto listed = m_bus->Enumerate(kMakerVendorId, kTargetProductId);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].serialNumber, L"SIM0001");
    // An absent box is not found even by its exact path, so the open gets no handle.
    EXPECT_FALSE(m_bus->OpenInterface(absent.path, platform::HidAccess::Read, {}).handle);
}

TEST_F(Bus, ABoxThatFailsToOpenIsListed) {
    BoxConfig config;
    config.path = L"sim:1209:0001:SIM0002";
    config.serialNumber = L"SIM0002";
    // OpenFails keeps the box in the listing but makes every open fail, as the two checks below
    // show.
    config.presence = Presence::OpenFails;
    m_bus->AddBox(config);
    EXPECT_EQ(m_bus->Enumerate(kMakerVendorId, kTargetProductId).size(), 2u);
    const platform::HidOpenResult result = m_bus->OpenInterface(config.path, platform::HidAccess::Write, {});
    EXPECT_FALSE(result.handle);
    // An unscripted open failure is of kind Other and still carries a non-empty reason.
    EXPECT_EQ(result.error, platform::HidOpenError::Other);
    EXPECT_FALSE(result.reason.empty());
}

TEST_F(Bus, OpenFailsWithTheScriptedReasonOrForAnUnknownPath) {
    std::wstring reason;
    // A scripted failure applies to one path until ClearOpenFailure; the reason text comes back
    // unchanged through the out-parameter.
    m_bus->SetOpenFailure(m_box->Config().path, L"permission denied");
    EXPECT_FALSE(m_bus->Open(m_box->Config().path, platform::HidAccess::Read, &reason));
    EXPECT_EQ(reason, L"permission denied");
    m_bus->ClearOpenFailure(m_box->Config().path);
    EXPECT_TRUE(m_bus->Open(m_box->Config().path, platform::HidAccess::Read, &reason));
    reason.clear();
    // A path that names nothing also fails, with some reason filled in.
    EXPECT_FALSE(m_bus->Open(L"sim:nowhere", platform::HidAccess::Write, &reason));
    EXPECT_FALSE(reason.empty());
}

TEST_F(Bus, EveryOpenReadHandleGetsItsOwnCopy) {
    // A second read handle on the same box, besides the fixture's own listener.
    BusListener second(m_box->Config().path, kReportLength);
    ASSERT_TRUE(second.Opened());
    const Report request = Request(16);
    ASSERT_TRUE(Send(request));
    const auto one = Answer();
    const auto two = second.Next(300);
    ASSERT_TRUE(one);
    ASSERT_TRUE(two);
    EXPECT_EQ(*one, *two);
    // The fixture's listener gets exactly one copy; a duplicate would show up here within 1000 ms.
    EXPECT_FALSE(Answer(1000));
}

TEST_F(Bus, TwinsSitOnPortsOfTheirOwnAndAnExpectingOpenTakesOnlyItsBox) {
    // Same config, so same serial and path; only the port differs ("1" for the fixture's box, "7"
    // for the twin).
    SimBox& twin = m_bus->AddBox(m_box->Config(), L"7");  // one serial, one path, another port
    const std::wstring path = m_box->Config().path;
    const platform::HidOpenResult first = m_bus->OpenInterface(path, platform::HidAccess::Write, {});
    ASSERT_TRUE(first.handle);
    EXPECT_EQ(first.box.bus, L"sim");
    EXPECT_EQ(first.box.port, L"1");
    // The key is built from the bus, IDs and port, not the serial, so the two twins have different
    // keys.
    EXPECT_EQ(first.box.Key(), L"sim:1209:0001:port=1");
    platform::HidOpenOptions options;
    // Setting expected pins the later opens to the box first opened, not to whatever now answers
    // at the path.
    options.expected = first.box;

    m_box->Unplug();
    // With an expected box that has left, the open fails as Absent instead of falling through to
    // the twin.
    const platform::HidOpenResult away = m_bus->OpenInterface(path, platform::HidAccess::Write, options);
    EXPECT_FALSE(away.handle);
    EXPECT_EQ(away.error, platform::HidOpenError::Absent);
    const platform::HidOpenResult other = m_bus->OpenInterface(path, platform::HidAccess::Write, {});
    ASSERT_TRUE(other.handle) << "without an expected box the path names the twin now";
    EXPECT_EQ(other.box.port, L"7");
    EXPECT_FALSE(other.box.SameBox(first.box));
    // No write went to the path, so the twin has received nothing.
    EXPECT_TRUE(twin.ReceivedReports().empty());
}

TEST_F(Bus, AnExclusiveOpenHoldsTheBoxUntilItClosesOrTheBoxLeaves) {
    const std::wstring path = m_box->Config().path;
    platform::HidOpenOptions exclusive;
    exclusive.exclusive = true;
    platform::HidOpenResult holder = m_bus->OpenInterface(path, platform::HidAccess::Write, exclusive);
    ASSERT_TRUE(holder.handle);
    // A second exclusive open while one is held fails with AnotherInstance, not with a generic
    // error.
    EXPECT_EQ(m_bus->OpenInterface(path, platform::HidAccess::Write, exclusive).error,
              platform::HidOpenError::AnotherInstance);
    EXPECT_TRUE(m_bus->OpenInterface(path, platform::HidAccess::Read, {}).handle) << "shared opens go on";
    // Closing the holder releases the lock, so the next exclusive open succeeds.
    holder.handle->Close();
    holder = m_bus->OpenInterface(path, platform::HidAccess::Write, exclusive);
    ASSERT_TRUE(holder.handle);
    // A restart: the node the lock was on is gone, the returned box is free.
    const Report reset = Request(15);
    ASSERT_TRUE(holder.handle->Write(reset.data(), reset.size()));
    // After departureMs of virtual time the box is back as a new node, and the lock held on the
    // old node no longer blocks an exclusive open.
    platform::Sleep(m_box->Config().departureMs);
    EXPECT_TRUE(m_bus->OpenInterface(path, platform::HidAccess::Write, exclusive).handle);
}

TEST_F(Bus, AScriptedOpenFailureCarriesItsKind) {
    m_bus->SetOpenFailure(m_box->Config().path, L"refused", platform::HidOpenError::PermissionDenied);
    const platform::HidOpenResult result = m_bus->OpenInterface(m_box->Config().path, platform::HidAccess::Read, {});
    EXPECT_FALSE(result.handle);
    EXPECT_EQ(result.error, platform::HidOpenError::PermissionDenied);
    EXPECT_EQ(result.reason, L"refused");
}

TEST_F(Bus, CloseEndsABlockedReadAtOnce) {
    // The listener's thread is blocked in Read with nothing due.
    m_listener->Close();
    // One virtual millisecond is enough because Close ends the read without any timed event.
    EXPECT_TRUE(m_listener->Ended(1));
}

TEST_F(Bus, ShortInputReportsAreDeliveredWhole) {
    // A three-byte report, shorter than the listener's kReportLength.
    const uint8_t report[3] = {0, 100, 9};
    m_box->SendUnsolicited(report, sizeof report);
    const auto whole = Answer(1);
    ASSERT_TRUE(whole);
    // The read delivers a full report of kReportLength bytes: the sent bytes first, then zeros, as
    // byte 3 shows.
    ASSERT_EQ(whole->size(), kReportLength);
    EXPECT_EQ((*whole)[1], 100);
    EXPECT_EQ((*whole)[2], 9);
    EXPECT_EQ((*whole)[3], 0);
}

TEST_F(Bus, ABoxWithShorterReportsIsHeldToItsOwnLengths) {
    BoxConfig config;
    config.path = L"sim:short";
    // 65 instead of the 128 bytes listed for the default box.
    config.inputReportLength = 65;
    config.outputReportLength = 65;
    SimBox& box = m_bus->AddBox(config);
    auto writer = m_bus->Open(config.path, platform::HidAccess::Write, nullptr);
    BusListener listener(config.path, 65);
    ASSERT_TRUE(writer);
    Report request(65, 0);
    request[1] = 16;
    request[2] = 42;
    Report wrong(128, 0);
    wrong[1] = 16;
    // A write of the default 128 bytes is refused on this box; only a write of exactly its own
    // length goes through.
    EXPECT_FALSE(writer->Write(wrong.data(), wrong.size()));
    ASSERT_TRUE(writer->Write(request.data(), request.size()));
    const auto answer = listener.Next(300);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 65u);
    EXPECT_EQ((*answer)[2], 42);
    // Bytes 3 and on hold the box's running version, read as a 32-bit value with Get32.
    EXPECT_EQ(Get32(*answer, 3), box.RunningVersion());
}

TEST(BusPacing, PacedWritesTakeTheirIntervalOnTheRealClock) {
    // Pacing is measured here with steady_clock on the real clock, not in virtual time.
    ScopedSimBus bus;  // on the real clock
    SimBox& box = bus->AddBox(BoxConfig{});
    bus->SetOutputPacing(std::chrono::milliseconds(2));
    auto writer = bus->Open(box.Config().path, platform::HidAccess::Write, nullptr);
    ASSERT_TRUE(writer);
    Report request(kReportLength, 0);
    request[1] = 16;
    const auto start = std::chrono::steady_clock::now();
    // With a 2 ms interval, 11 writes leave 10 gaps between them, so they take at least 20 ms.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(writer->Write(request.data(), request.size()));
    // Eleven writes take at least ten intervals; only the lower bound is certain.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // Pacing delays writes but drops none: all eleven reach the box.
    EXPECT_EQ(box.ReceivedReports().size(), 11u);
}

// A box behind a link of its own is paced by it while the bus has no pacing.
TEST(BusPacing, BoxWithItsOwnLinkIsPacedByIt) {
    ScopedSimBus bus;  // on the real clock
    BoxConfig second;
    second.path = L"sim:1209:0001:SIM0002";
    second.serialNumber = L"SIM0002";
    SimBox& box = bus->AddBox(BoxConfig{});
    SimBox& other = bus->AddBox(second);
    // Each box gets its own pacing, while the bus itself has none.
    bus->SetBoxOutputPacing(box, std::chrono::milliseconds(2));
    bus->SetBoxOutputPacing(other, std::chrono::milliseconds(2));
    auto writer = bus->Open(box.Config().path, platform::HidAccess::Write, nullptr);
    auto otherWriter = bus->Open(other.Config().path, platform::HidAccess::Write, nullptr);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(otherWriter);
    Report request(kReportLength, 0);
    request[1] = 16;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(writer->Write(request.data(), request.size()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // The other box's pacing counts only its own writes, so its single write is counted on its
    // own.
    ASSERT_TRUE(otherWriter->Write(request.data(), request.size()));
    EXPECT_EQ(box.ReceivedReports().size(), 11u);
    EXPECT_EQ(other.ReceivedReports().size(), 1u);
}

}  // namespace
}  // namespace sim::test
