// The uhid transport of the simulated box against a stand-in for the kernel:
// one end of a SOCK_SEQPACKET socket pair takes the place of /dev/uhid (one
// message per event, as the character device has), the test holds the other
// end and speaks the kernel's side of the uhid protocol. The real kernel is
// the qemu stage's (vmtest/); here the event layouts and the report-ID
// handling are pinned down where a sanitizer can watch them.
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceIds.h"
#include "sim/SimBox.h"
#include "sim/linux/UhidBoxPort.h"
#include "sim/linux/VendorReportDescriptor.h"

namespace sim::uhid {
namespace {

// A bound for a message that must come; only a fault makes a test wait it out.
constexpr int kMessageBoundMs = 5000;

class UhidBoxPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        m_kernel = pair[0];
        BoxConfig config;
        config.serialNumber = L"UT0042";
        config.productString = L"ZEMK R4 B";
        m_box = std::make_unique<SimBox>(config);
        m_port = std::make_unique<UhidBoxPort>(*m_box, IdentityFor(config, kMakerVendorId, kTargetProductId));
        std::string reason;
        ASSERT_TRUE(m_port->Device().AdoptControl(pair[1], &reason)) << reason;
        ASSERT_TRUE(m_port->Start(&reason)) << reason;
    }

    void TearDown() override {
        m_port.reset();
        m_box.reset();
        if (m_kernel >= 0) ::close(m_kernel);
    }

    // The next event the port wrote to "the kernel"; type 0xFFFFFFFF when none came.
    std::unique_ptr<uhid_event> NextEvent() {
        auto event = std::make_unique<uhid_event>();
        std::memset(event.get(), 0, sizeof(uhid_event));
        event->type = 0xFFFFFFFFu;
        pollfd pfd{m_kernel, POLLIN, 0};
        if (::poll(&pfd, 1, kMessageBoundMs) == 1) {
            const ssize_t got = ::recv(m_kernel, event.get(), sizeof(uhid_event), 0);
            if (got < static_cast<ssize_t>(sizeof(event->type))) event->type = 0xFFFFFFFFu;
        }
        return event;
    }

    // What hidraw hands uhid when a program writes `report` to the node.
    void KernelOutput(const std::vector<uint8_t>& report, uint8_t reportType = UHID_OUTPUT_REPORT) {
        auto event = std::make_unique<uhid_event>();
        std::memset(event.get(), 0, sizeof(uhid_event));
        event->type = UHID_OUTPUT;
        std::memcpy(event->u.output.data, report.data(), report.size());
        event->u.output.size = static_cast<__u16>(report.size());
        event->u.output.rtype = reportType;
        ASSERT_EQ(::send(m_kernel, event.get(), sizeof(uhid_event), 0), static_cast<ssize_t>(sizeof(uhid_event)));
    }

    static std::vector<uint8_t> Request(uint8_t code, uint8_t sequence) {
        std::vector<uint8_t> report(128, 0);
        report[1] = code;
        report[2] = sequence;
        return report;
    }

    int m_kernel = -1;
    std::unique_ptr<SimBox> m_box;
    std::unique_ptr<UhidBoxPort> m_port;
};

TEST_F(UhidBoxPortTest, CreatesTheDeviceWithTheBoxIdentityAndTheVendorDescriptor) {
    const auto event = NextEvent();
    ASSERT_EQ(event->type, static_cast<__u32>(UHID_CREATE2));
    const uhid_create2_req& req = event->u.create2;
    EXPECT_EQ(req.vendor, kMakerVendorId);
    EXPECT_EQ(req.product, kTargetProductId);
    EXPECT_EQ(req.bus, 0x03);  // BUS_USB
    EXPECT_STREQ(reinterpret_cast<const char*>(req.uniq), "UT0042");
    EXPECT_STREQ(reinterpret_cast<const char*>(req.name), "ZEMK R4 B");
    const std::vector<uint8_t> descriptor = VendorReportDescriptor();
    ASSERT_EQ(req.rd_size, descriptor.size());
    EXPECT_EQ(std::vector<uint8_t>(req.rd_data, req.rd_data + req.rd_size), descriptor);
}

TEST_F(UhidBoxPortTest, OutputKeepsItsReportIdAndTheAnswerLeavesWithoutOne) {
    ASSERT_EQ(NextEvent()->type, static_cast<__u32>(UHID_CREATE2));
    const std::vector<uint8_t> ver = Request(16, 7);
    KernelOutput(ver);

    const auto answer = NextEvent();
    ASSERT_EQ(answer->type, static_cast<__u32>(UHID_INPUT2));
    // An unnumbered 127-byte report: command code first, no report-ID byte.
    ASSERT_EQ(answer->u.input2.size, kReportDataBytes);
    EXPECT_EQ(answer->u.input2.data[0], 16);
    EXPECT_EQ(answer->u.input2.data[1], 7);
    const uint8_t* version = answer->u.input2.data + 2;
    EXPECT_EQ(version[0] | version[1] << 8 | version[2] << 16 | version[3] << 24,
              static_cast<int>(m_box->RunningVersion()));

    const auto received = m_box->ReceivedReports();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], ver);
}

TEST_F(UhidBoxPortTest, ReportsTheBoxRefusesOrThatAreNotOutputReportsGetNoAnswer) {
    ASSERT_EQ(NextEvent()->type, static_cast<__u32>(UHID_CREATE2));
    KernelOutput(Request(16, 1), UHID_FEATURE_REPORT);  // a feature report, not an output report
    const std::vector<uint8_t> full = Request(16, 2);
    KernelOutput(std::vector<uint8_t>(full.begin() + 1, full.end()));  // 127 bytes: no report ID
    KernelOutput(Request(16, 3));

    // The first answer is the one to the well-formed request.
    const auto answer = NextEvent();
    ASSERT_EQ(answer->type, static_cast<__u32>(UHID_INPUT2));
    EXPECT_EQ(answer->u.input2.data[1], 3);
    EXPECT_EQ(m_port->MalformedOutputReports(), 1u);
}

TEST_F(UhidBoxPortTest, LeavingTheBusDestroysAndReturningCreatesAgain) {
    ASSERT_EQ(NextEvent()->type, static_cast<__u32>(UHID_CREATE2));
    KernelOutput(Request(15, 9));  // RESET: the box leaves the bus at once
    EXPECT_EQ(NextEvent()->type, static_cast<__u32>(UHID_DESTROY));

    // An answer due while the device is gone cannot be delivered.
    const std::vector<uint8_t> stray = Request(16, 1);
    m_port->DeliverInputReport(stray.data(), stray.size());
    EXPECT_EQ(m_port->DroppedInputReports(), 1u);

    m_port->ReturnToBus();
    const auto created = NextEvent();
    ASSERT_EQ(created->type, static_cast<__u32>(UHID_CREATE2));
    EXPECT_STREQ(reinterpret_cast<const char*>(created->u.create2.uniq), "UT0042");
}

TEST_F(UhidBoxPortTest, GetReportRequestsAreRefusedAtOnce) {
    ASSERT_EQ(NextEvent()->type, static_cast<__u32>(UHID_CREATE2));
    auto request = std::make_unique<uhid_event>();
    std::memset(request.get(), 0, sizeof(uhid_event));
    request->type = UHID_GET_REPORT;
    request->u.get_report.id = 4711;
    request->u.get_report.rtype = UHID_FEATURE_REPORT;
    ASSERT_EQ(::send(m_kernel, request.get(), sizeof(uhid_event), 0), static_cast<ssize_t>(sizeof(uhid_event)));

    const auto reply = NextEvent();
    ASSERT_EQ(reply->type, static_cast<__u32>(UHID_GET_REPORT_REPLY));
    EXPECT_EQ(reply->u.get_report_reply.id, 4711u);
    EXPECT_NE(reply->u.get_report_reply.err, 0);
}

TEST_F(UhidBoxPortTest, InputReportsWithAReportIdOtherThanZeroAreNotSent) {
    ASSERT_EQ(NextEvent()->type, static_cast<__u32>(UHID_CREATE2));
    std::vector<uint8_t> numbered = Request(16, 1);
    numbered[0] = 2;
    m_port->DeliverInputReport(numbered.data(), numbered.size());
    EXPECT_EQ(m_port->DroppedInputReports(), 1u);
}

}  // namespace
}  // namespace sim::uhid
