// The reader thread and the commands of CDevice, fed arbitrary streams of
// input reports through a simulated handle, on the virtual clock.
//
// The input chooses the report lengths the box claims, then a run of
// operations (the short commands, the LED switch, the release number, RESET,
// a short LOAD and FLW2 transfer, a wait for the box's return); for every
// output report the tool writes, it chooses what comes back: nothing, the
// answer in its right form with chosen fields, an answer with another code
// or sequence number, a report of code 0, a short report, a longer one.
//
// Properties:
//  - a box whose report lengths the tool cannot use (input below 15 or above
//    128 bytes, output below 60 or above 128) is refused at Open with the log
//    line that says so, and nothing is written to it;
//  - every output report is m_outputReportLength bytes, report ID 0, and the
//    sequence numbers on the wire advance by one per request;
//  - a short command that succeeds returned the fields of an answer that
//    came after it was issued, whole (not cut short), with its sequence
//    number; one that fails logs its reason with the command's name;
//  - every command ends within its bound in virtual time (300 ms for a short
//    command);
//  - no log line carries a control character other than the line feed of a
//    fixed text; Close ends the reader thread.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Clock.h"
#include "platform/Hid.h"
#include "platform/VirtualClock.h"

namespace {

// What the box sends and what it was sent, shared by the bus and its handles.
// Everything here is guarded by the clock's mutex.
struct Link {
    FuzzedDataProvider* script = nullptr;
    size_t inputLength = 128;
    std::deque<std::vector<uint8_t>> queue;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::vector<uint8_t>> delivered;  // in the order the reader took them
};

// The box's answers to one output report, chosen by the script.
void Answer(Link& link, const std::vector<uint8_t>& request) {
    FuzzedDataProvider& in = *link.script;
    const int count = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> report(128, 0);
        std::copy(request.begin(), request.begin() + std::min<size_t>(request.size(), 128), report.begin());
        const auto payload = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
        const size_t at = in.ConsumeIntegralInRange<size_t>(3, 20);
        for (size_t j = 0; j < payload.size() && at + j < report.size(); ++j) report[at + j] = payload[j];
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                report[1] = in.ConsumeIntegral<uint8_t>();  // another code
                break;
            case 1:
                report[2] = static_cast<uint8_t>(report[2] + in.ConsumeIntegralInRange<int>(1, 255));  // another number
                break;
            case 2:
                report[1] = 0;  // dropped by the reader
                break;
            case 3:
                report.resize(in.ConsumeIntegralInRange<size_t>(0, link.inputLength));  // short
                break;
            case 4:
                report.resize(report.size() + in.ConsumeIntegralInRange<size_t>(1, 64), 0xEE);  // longer
                break;
            default:
                break;  // the answer in its right form
        }
        link.queue.push_back(std::move(report));
    }
}

class FuzzHandle final : public platform::HidHandle {
public:
    FuzzHandle(std::shared_ptr<Link> link, platform::HidAccess access) : m_link(std::move(link)), m_access(access) {}

    void Close() override {
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        m_closed = true;
        clock.NotifyAll();
    }

protected:
    bool DoRead(uint8_t* buffer, size_t length, size_t& received) override {
        if (m_access != platform::HidAccess::Read) return false;
        platform::Clock& clock = platform::CurrentClock();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        clock.Wait(
            lock, [this] { return m_closed || !m_link->queue.empty(); }, platform::kInfinite);
        if (m_closed) return false;
        std::vector<uint8_t> report = std::move(m_link->queue.front());
        m_link->queue.pop_front();
        received = std::min(report.size(), length);
        std::copy(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(received), buffer);
        m_link->delivered.push_back(std::move(report));
        return true;
    }

    bool DoWrite(const uint8_t* report, size_t length) override {
        if (m_access != platform::HidAccess::Write) return false;
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (m_closed) return false;
        std::vector<uint8_t> request(report, report + length);
        m_link->written.push_back(request);
        Answer(*m_link, request);
        clock.NotifyAll();
        return true;
    }

private:
    std::shared_ptr<Link> m_link;
    platform::HidAccess m_access;
    bool m_closed = false;  // guarded by the clock's mutex
};

class FuzzBus final : public platform::HidBackend {
public:
    explicit FuzzBus(std::shared_ptr<Link> link) : m_link(std::move(link)) {}
    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t, uint16_t) override { return {}; }
    platform::HidOpenResult OpenInterface(const std::wstring&, platform::HidAccess access,
                                          const platform::HidOpenOptions&) override {
        platform::HidOpenResult result;
        result.handle = std::make_shared<FuzzHandle>(m_link, access);
        // A box of the simulated kind: its lock lives in this process only.
        result.box.bus = L"sim";
        result.box.vendorId = kMakerVendorId;
        result.box.productId = kTargetProductId;
        result.box.port = L"fuzz";
        return result;
    }

private:
    std::shared_ptr<Link> m_link;
};

uint32_t U32(const std::vector<uint8_t>& r, size_t at) {
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

struct Run {
    std::shared_ptr<Link> link;
    std::shared_ptr<CDevice> device;
    platform::VirtualClock* clock;

    size_t Delivered() {
        std::lock_guard<std::mutex> lock(clock->Mutex());
        return link->delivered.size();
    }
    size_t Written() {
        std::lock_guard<std::mutex> lock(clock->Mutex());
        return link->written.size();
    }
    // The reports delivered from `from` on that are whole, not of code 0, and
    // carry sequence number `seq`.
    std::vector<std::vector<uint8_t>> AnswersSince(size_t from, uint8_t seq) {
        std::lock_guard<std::mutex> lock(clock->Mutex());
        std::vector<std::vector<uint8_t>> answers;
        for (size_t i = from; i < link->delivered.size(); ++i) {
            const auto& r = link->delivered[i];
            if (r.size() >= link->inputLength && r[1] != 0 && r[2] == seq) answers.push_back(r);
        }
        return answers;
    }
    bool LoggedSince(size_t lines, const std::wstring& name) {
        const std::deque<CString> log = device->GetLogLines();
        for (size_t i = lines; i < log.size(); ++i) {
            if (log[i].find(L"Error: " + name + L"(") != std::wstring::npos) return true;
        }
        return false;
    }
};

// One short command with a value: `call` runs it; `field` reads the value from
// an answer; `name` is its log name.
template <typename Call, typename Field>
void ShortCommand(Run& run, const wchar_t* name, Call call, Field field) {
    const size_t from = run.Delivered();
    const size_t lines = run.device->GetLogLines().size();
    const uint8_t seq = run.device->GetSeqNo();
    const uint64_t start = run.clock->ElapsedMs();
    uint64_t value = 0;
    const bool ok = call(value);
    const uint64_t took = run.clock->ElapsedMs() - start;
    FUZZ_CHECK(took <= kCommandTimeoutMs, "%ls took %llu ms", name, static_cast<unsigned long long>(took));
    if (!ok) {
        FUZZ_CHECK(run.LoggedSince(lines, name), "%ls failed without its error line", name);
        return;
    }
    bool found = false;
    for (const auto& answer : run.AnswersSince(from, seq)) {
        if (field(answer) == value) found = true;
    }
    FUZZ_CHECK(found, "%ls succeeded with a value no whole answer of sequence number %u carried", name, seq);
}

void Operations(Run& run, FuzzedDataProvider& in) {
    CDevice& d = *run.device;
    const int steps = in.ConsumeIntegralInRange<int>(1, 12);
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 14)) {
            case 0:
                ShortCommand(
                    run, L"VER",
                    [&](uint64_t& v) {
                        uint32_t x = 0;
                        const bool ok = d.ReadVersion(x);
                        v = x;
                        return ok;
                    },
                    [](const std::vector<uint8_t>& r) { return uint64_t{U32(r, 3)}; });
                break;
            case 1:
                ShortCommand(
                    run, L"IICR",
                    [&](uint64_t& v) {
                        uint32_t x = 0;
                        const bool ok = d.I2cRead(0xA0, x);
                        v = x;
                        return ok;
                    },
                    [](const std::vector<uint8_t>& r) { return uint64_t{U32(r, 11)}; });
                break;
            case 2:
                ShortCommand(
                    run, L"GPIOR",
                    [&](uint64_t& v) {
                        uint32_t dir = 0, level = 0;
                        const bool ok = d.GpioRead(dir, level);
                        v = uint64_t{dir} << 32 | level;
                        return ok;
                    },
                    [](const std::vector<uint8_t>& r) { return uint64_t{U32(r, 4)} << 32 | U32(r, 8); });
                break;
            case 3:
                ShortCommand(
                    run, L"SPIR",
                    [&](uint64_t& v) {
                        uint8_t x = 0;
                        const bool ok = d.SpiRead(x);
                        v = x;
                        return ok;
                    },
                    [](const std::vector<uint8_t>& r) { return uint64_t{r[5]}; });
                break;
            case 4:
                ShortCommand(
                    run, L"IICW", [&](uint64_t&) { return d.I2cWrite(in.ConsumeIntegral<uint8_t>(), 17); },
                    [](const std::vector<uint8_t>&) { return uint64_t{0}; });
                break;
            case 5:
                ShortCommand(
                    run, L"GPIOW", [&](uint64_t&) { return d.GpioWrite(3, 1); },
                    [](const std::vector<uint8_t>&) { return uint64_t{0}; });
                break;
            case 6:
                ShortCommand(
                    run, L"SPIW", [&](uint64_t&) { return d.SpiWrite(in.ConsumeIntegral<uint8_t>()); },
                    [](const std::vector<uint8_t>&) { return uint64_t{0}; });
                break;
            case 7:
                d.BlinkLED(in.ConsumeBool());
                break;
            case 8: {
                uint8_t target = 0, major = 0, minor = 0, patch = 0;
                d.ReadReleaseNo(&target, &major, &minor, &patch);
                break;
            }
            case 9: {
                const uint64_t start = run.clock->ElapsedMs();
                d.WriteReleaseNo();
                FUZZ_CHECK(run.clock->ElapsedMs() - start <= 10 * kCommandTimeoutMs, "WriteReleaseNo unbounded");
                break;
            }
            case 10:
                d.ResetMcu();
                break;
            case 11: {
                // A short LOAD transfer of whole words.
                std::vector<uint8_t> image = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64) * 4);
                const uint64_t start = run.clock->ElapsedMs();
                d.LoadImage(static_cast<uint32_t>(image.size()), image.data(), 0, nullptr);
                FUZZ_CHECK(run.clock->ElapsedMs() - start <= 3 * kCommandTimeoutMs, "LOAD unbounded");
                break;
            }
            case 12: {
                // A short FLW2 write, possibly across a block end.
                std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 300));
                const uint32_t address = in.ConsumeBool() ? 0 : 0x10000 - 100;
                const uint64_t start = run.clock->ElapsedMs();
                d.FlashWrite(address, data.data(), static_cast<uint32_t>(data.size()), nullptr, 2);
                // At most two blocks, each three attempts of a start, packets and an end.
                FUZZ_CHECK(run.clock->ElapsedMs() - start <= 2 * 3 * 3 * kFlashTimeoutMs + 2 * kFlashTimeoutMs,
                           "FLW2 unbounded");
                break;
            }
            case 13: {
                const uint64_t start = run.clock->ElapsedMs();
                d.WaitReopen(in.ConsumeBool());
                FUZZ_CHECK(run.clock->ElapsedMs() - start <= kReopenLimitMs + kReopenPollMs + kCommandTimeoutMs,
                           "WaitReopen unbounded");
                break;
            }
            case 14: {
                // Unsolicited reports: a burst the box sends on its own.
                platform::Clock& clock = platform::CurrentClock();
                std::lock_guard<std::mutex> lock(clock.Mutex());
                const std::vector<uint8_t> fake(128, 0);
                const int n = in.ConsumeIntegralInRange<int>(0, 40);
                for (int i = 0; i < n; ++i) Answer(*run.link, fake);
                clock.NotifyAll();
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static constexpr uint16_t kLengths[] = {0, 1, 2, 14, 15, 16, 59, 60, 64, 127, 128, 129, 4096};
    const bool usual = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    const uint16_t inputLength = usual ? 128 : in.PickValueInArray(kLengths);
    const uint16_t outputLength = usual ? 128 : in.PickValueInArray(kLengths);

    platform::ScopedVirtualClock clock;
    auto link = std::make_shared<Link>();
    link->script = &in;
    link->inputLength = std::min<size_t>(inputLength, 128);
    FuzzBus bus(link);
    platform::SetHidBackend(&bus);
    {
        Run run{link,
                std::make_shared<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{L"fuzz:box"},
                                          HidAttributes{kMakerVendorId, kTargetProductId},
                                          HidCapabilities{inputLength, outputLength}, L"FUZZ0001"),
                &*clock};
        const bool usable = inputLength >= 15 && inputLength <= 128 && outputLength >= 60 && outputLength <= 128;
        const HRESULT opened = run.device->Open();
        if (!usable) {
            FUZZ_CHECK(opened != S_OK, "a box with reports of %u and %u bytes was opened", inputLength, outputLength);
            FUZZ_CHECK(run.device->GetLogLines().back().find(L"Unsupported report lengths") != std::wstring::npos,
                       "a refused box without the reason line");
        } else {
            FUZZ_CHECK(opened == S_OK, "a usable box was not opened");
            Operations(run, in);
        }
        run.device->Close();
        FUZZ_CHECK(!run.device->HasReaderThread(), "Close left the reader thread running");
        for (const CString& line : run.device->GetLogLines()) {
            for (wchar_t c : line)
                FUZZ_CHECK(c == L'\n' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)),
                           "a control character U+%X in the log line %ls", static_cast<unsigned>(c), line.c_str());
        }

        std::lock_guard<std::mutex> lock(clock->Mutex());
        if (!usable) FUZZ_CHECK(link->written.empty(), "a refused box was written to");
        for (size_t i = 0; i < link->written.size(); ++i) {
            const auto& w = link->written[i];
            FUZZ_CHECK(w.size() == outputLength && w[0] == 0, "an output report of %zu bytes, ID %u", w.size(), w[0]);
            if (i > 0)
                FUZZ_CHECK(w[2] == static_cast<uint8_t>(link->written[i - 1][2] + 1), "sequence number %u after %u",
                           w[2], link->written[i - 1][2]);
        }
    }
    platform::SetHidBackend(nullptr);
    return 0;
}
