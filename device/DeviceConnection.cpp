// CDevice's connection to its box: construction, Open/Close, the two handles,
// the wait for a box that re-enumerates, and writeReport.
#include <algorithm>
#include <utility>

#include "device/Device.h"
#include "device/DeviceIds.h"
#include "log/LogTexts.h"

namespace {

constexpr const wchar_t* kTargetProductName = L"ZEMK R4 B";
// The shortest reports that carry the protocol: answers are read up to the
// IICR value (bytes 11..14), and the FLW2 data packet is written up to byte 59.
constexpr uint16_t kMinInputReportLength = 15;
constexpr uint16_t kMinOutputReportLength = 60;

// The reason line after "Failed to open %s" (Open) or "Failed to open %s."
// (WaitReopen); none for mere absence, which a box off the bus restarting
// shows on every attempt, and none for the rest, whose words are the
// platform's (they go to the terminal, GetOpenFailureDetail).
const wchar_t* ReasonLineOf(platform::HidOpenError error) {
    switch (error) {
        case platform::HidOpenError::PermissionDenied:
            return log_text::kReasonPermissionDenied;
        case platform::HidOpenError::AnotherInstance:
            return log_text::kReasonAnotherInstance;
        case platform::HidOpenError::NotThisBox:
            return log_text::kReasonNotThisBox;
        case platform::HidOpenError::None:
        case platform::HidOpenError::Absent:
        case platform::HidOpenError::Other:
            break;
    }
    return nullptr;
}

// How often a pause for a restarting box tells its observer the time so far.
constexpr uint32_t kWaitReportIntervalMs = 1000;

void ReportWait(IBoxWaitObserver* observer, BoxWaitKind kind, BoxWaitState state, uint32_t elapsedMs, uint32_t boundMs,
                bool back = false) {
    if (observer != nullptr) observer->OnBoxWaitProgress(BoxWaitProgress{kind, state, elapsedMs, boundMs, back});
}

// The pause while the box restarts. Watched, it is taken in steps of at most
// kWaitReportIntervalMs, each ending at the next whole interval since the
// start, so the pause as a whole stays as long as unwatched.
void PauseForRestart(IBoxWaitObserver* observer, uint32_t pauseMs) {
    if (observer == nullptr) {
        platform::Sleep(pauseMs);
        return;
    }
    ReportWait(observer, BoxWaitKind::Restart, BoxWaitState::Started, 0, pauseMs);
    const uint32_t start = platform::GetTickCount();
    uint32_t elapsed = 0;
    while (elapsed < pauseMs) {
        const uint32_t toNextReport = kWaitReportIntervalMs - elapsed % kWaitReportIntervalMs;
        platform::Sleep(std::min(toNextReport, pauseMs - elapsed));
        elapsed = static_cast<uint32_t>(platform::GetTickCount() - start);  // right across a wrap
        if (elapsed < pauseMs) ReportWait(observer, BoxWaitKind::Restart, BoxWaitState::Running, elapsed, pauseMs);
    }
    ReportWait(observer, BoxWaitKind::Restart, BoxWaitState::Ended, elapsed, pauseMs, true);
}

// Closes a handle that is no longer reachable through the device: ends a read
// in progress on it and makes every later use fail.
void CloseHandle(const std::shared_ptr<platform::HidHandle>& handle) {
    if (handle) handle->Close();
}

}  // namespace

CDevice::CDevice(const CString& logName, const HidInterfaceDetail& detail, const HidAttributes& attributes,
                 const HidCapabilities& capabilities, const CString& serialNumber, ReaderThreadStarter readerStarter)
    : m_strLogName(logName),
      m_strDevicePath(detail.devicePath),
      m_strSerialNumber(serialNumber),
      m_vendorId(attributes.vendorId),
      m_productId(attributes.productId),
      m_inputReportLength(capabilities.inputReportByteLength),
      m_outputReportLength(capabilities.outputReportByteLength),
      m_readerThreadStarter(std::move(readerStarter)) {
    if (m_vendorId == kMakerVendorId && m_productId == kTargetProductId) m_strProductName = kTargetProductName;
    // The serial is the box's own string: its control characters are shown
    // as \xNN, so it can neither forge a log line nor drive a terminal.
    LogMessage(log_text::kDeviceHeader, m_strProductName, platform::EscapeControlCharacters(m_strSerialNumber),
               m_strDevicePath);
}

CDevice::~CDevice() {
    Close();
    // A reader that did not end within Close's bound still uses this object:
    // wait for it without limit rather than free the object under it.
    if (m_hReaderThread) {
        m_hReaderThread->join();
        m_hReaderThread.reset();
    }
}

bool CDevice::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_handleLock);
    return m_hRead != nullptr && m_hWrite != nullptr;
}

HRESULT CDevice::Open() {
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        if (m_hRead || m_hWrite) return E_FAIL;
    }
    if (m_hReaderThread) return E_FAIL;

    LogMessage(log_text::kOpen, m_strDevicePath);
    // Every buffer of a report holds 128 bytes, and the reports must be long
    // enough for every field the protocol reads and writes.
    if (m_inputReportLength > kReportSize || m_outputReportLength > kReportSize ||
        m_inputReportLength < kMinInputReportLength || m_outputReportLength < kMinOutputReportLength) {
        LogMessage(log_text::kUnsupportedReportLengths, m_inputReportLength, m_outputReportLength);
        return E_FAIL;
    }
    if (!OpenHandles()) {
        LogMessage(log_text::kOpenFailed, m_strDevicePath);
        LogOpenFailureReason();
        return E_FAIL;
    }
    // The lock is keyed on the physical box, which only the open node tells.
    // It is held until Close, across every CloseHandles and WaitReopen while
    // the box restarts.
    CString reason;
    platform::DeviceLockError lockError = platform::DeviceLockError::None;
    if (!m_deviceLock.Acquire(m_box.IsKnown() ? m_box.Key() : m_strDevicePath, &reason, &lockError)) {
        switch (lockError) {
            case platform::DeviceLockError::HeldByAnother:
                CloseHandles();
                RecordOpenFailure(platform::HidOpenError::AnotherInstance, reason);
                LogMessage(log_text::kOpenFailed, m_strDevicePath);
                LogOpenFailureReason();
                return E_FAIL;
            case platform::DeviceLockError::None:  // not reported by a failed Acquire; refused all the same
            case platform::DeviceLockError::Untrusted:
                // Nothing else would keep other instances off the box.
                CloseHandles();
                RecordOpenFailure(platform::HidOpenError::Other, reason);
                LogMessage(log_text::kOpenFailed, m_strDevicePath);
                LogMessage(log_text::kReasonLockRefused, reason);
                return E_FAIL;
            case platform::DeviceLockError::Unusable:
                // Nobody else holds the box; the lock on the open node still
                // keeps other instances off it while it is on the bus.
                AddNote(reason + L"; the box is updated without its lock file");
                break;
        }
    }
    m_stopReader.exchange(0);
    m_readerEnded.Reset();
    if (!StartReaderThread()) {
        CloseHandles();
        m_deviceLock.Release();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CDevice::Close() {
    if (m_bBlinking) {
        BlinkLED(false);
        m_bBlinking = false;
    }
    LogMessage(log_text::kClose, m_strDevicePath);
    m_stopReader.exchange(1);
    CloseHandles();
    m_deviceLock.Release();
    if (m_hReaderThread) {
        m_readerGate.Set();  // a reader waiting at the gate wakes, finds no handle and ends
        if (m_readerEnded.Wait(kReaderEndTimeoutMs)) {
            m_hReaderThread->join();
            m_hReaderThread.reset();
            m_readerThreadId = std::thread::id();
        } else {
            // The thread object stays: Open refuses this device, and the
            // destructor waits for the reader before the object is freed.
            LogMessage(log_text::kReaderDidNotEnd, kReaderEndTimeoutMs);
        }
    }
    return S_OK;
}

bool CDevice::OpenHandles() {
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        if (m_hRead || m_hWrite) return false;
    }
    platform::HidBackend& backend = platform::CurrentHidBackend();
    // The write handle carries the box's lock on its node, taken again at
    // every open, so a box that came back is never driven by two instances.
    platform::HidOpenOptions options;
    options.expected = m_box;
    options.serialTellsBox = m_serialTellsBox;
    options.exclusive = true;
    platform::HidOpenResult write = backend.OpenInterface(m_strDevicePath, platform::HidAccess::Write, options);
    // Both handles on one box: the read handle on the box the write handle found.
    if (write.handle) options.expected = write.box;
    options.exclusive = false;
    platform::HidOpenResult read = backend.OpenInterface(m_strDevicePath, platform::HidAccess::Read, options);
    if (write.handle && read.handle) {
        if (m_traceSink != nullptr) {
            write.handle->SetTraceSink(m_traceSink);
            read.handle->SetTraceSink(m_traceSink);
        }
        {
            std::lock_guard<std::mutex> lock(m_handleLock);
            m_hWrite = std::move(write.handle);
            m_hRead = std::move(read.handle);
        }
        m_readerGate.Set();
        // The box as the first open found it; a port that only a later open
        // could tell is kept from then on, so that no twin passes for the box
        // by its serial number at the returns after it. The serial number
        // may stand in for a port only while every open found it unique.
        if (!m_box.IsKnown()) {
            m_box = write.box;
        } else if (m_box.port.empty()) {
            m_box.port = write.box.port;
        }
        m_serialTellsBox = (m_boxFound ? m_serialTellsBox : true) && write.serialUnique;
        m_boxFound = true;
        TraceOpen(write.box);
        RecordOpenFailure(platform::HidOpenError::None, CString());
        if (!write.note.empty()) AddNote(write.note);
        return true;
    }
    m_readerGate.Reset();
    CloseHandle(write.handle);
    CloseHandle(read.handle);
    const platform::HidOpenResult& failed = !write.handle ? write : read;
    RecordOpenFailure(failed.error, failed.reason);
    return false;
}

void CDevice::TraceOpen(const platform::HidBoxIdentity& box) const {
    platform::HidDeviceInfo info;
    info.path = m_strDevicePath;
    info.vendorId = m_vendorId;
    info.productId = m_productId;
    info.capabilitiesValid = true;
    info.inputReportLength = m_inputReportLength;
    info.outputReportLength = m_outputReportLength;
    info.serialNumber = m_strSerialNumber;
    info.productString = m_strProductName;
    platform::TraceBoxOpened(m_traceSink, info, box);
}

void CDevice::RecordOpenFailure(platform::HidOpenError error, const CString& detail) {
    std::lock_guard<std::mutex> lock(m_noteLock);
    m_openFailure = error;
    m_openFailureDetail = detail;
}

platform::HidOpenError CDevice::GetOpenFailure() const {
    std::lock_guard<std::mutex> lock(m_noteLock);
    return m_openFailure;
}

CString CDevice::GetOpenFailureDetail() const {
    std::lock_guard<std::mutex> lock(m_noteLock);
    return m_openFailureDetail;
}

void CDevice::AddNote(const CString& note) {
    std::lock_guard<std::mutex> lock(m_noteLock);
    m_notes.push_back(note);
}

std::deque<CString> CDevice::TakeNotes() {
    std::lock_guard<std::mutex> lock(m_noteLock);
    std::deque<CString> notes;
    notes.swap(m_notes);
    return notes;
}

void CDevice::RecordFailure(const BoxFailure& failure) {
    std::lock_guard<std::mutex> lock(m_noteLock);
    m_failure = failure;
}

BoxFailure CDevice::GetFailure() const {
    std::lock_guard<std::mutex> lock(m_noteLock);
    return m_failure;
}

void CDevice::LogOpenFailureReason() {
    if (const wchar_t* line = ReasonLineOf(GetOpenFailure())) LogMessage(L"%s", line);
}

void CDevice::CloseHandles() {
    m_readerGate.Reset();
    std::shared_ptr<platform::HidHandle> write;
    std::shared_ptr<platform::HidHandle> read;
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        write = std::move(m_hWrite);
        read = std::move(m_hRead);
        m_hWrite.reset();
        m_hRead.reset();
    }
    CloseHandle(write);  // the write handle always goes first
    CloseHandle(read);
}

bool CDevice::WaitReopen(bool loader) {
    const wchar_t* mode = loader ? log_text::kModeLoader : log_text::kModeMainProgram;
    LogMessage(log_text::kWaitReopen, mode);
    const BoxWaitKind kind = loader ? BoxWaitKind::ReturnAsLoader : BoxWaitKind::ReturnAsMainProgram;
    ReportWait(m_waitObserver, kind, BoxWaitState::Started, 0, kReopenLimitMs);
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        CloseHandles();
        // Only a node of the box recorded at Open: a twin with the same
        // serial number on another port is never taken for it, and where the
        // port is known at only one of the opens the serial number counts
        // only while no other box present has it (platform::AcceptsBox).
        if (OpenHandles()) {
            uint32_t version = 0;
            if (ReadVersion(version) && (static_cast<int32_t>(version) < LoaderVersionLimit) == loader) {
                LogMessage(log_text::kReopenSucceeded, mode);
                ReportWait(m_waitObserver, kind, BoxWaitState::Ended,
                           static_cast<uint32_t>(platform::GetTickCount() - start), kReopenLimitMs, true);
                return true;
            }
        }
        // Unsigned difference: right across a wrap of the 32-bit tick.
        const uint32_t elapsed = static_cast<uint32_t>(platform::GetTickCount() - start);
        if (elapsed > kReopenLimitMs) {
            LogMessage(log_text::kReopenFailed, mode);
            LogOpenFailureReason();  // what kept the box away to the end, if not absence
            RecordFailure(BoxFailure{.kind = BoxFailure::Kind::NotBack,
                                     .command = "VER",
                                     .boundMs = kReopenLimitMs,
                                     .expectLoader = loader,
                                     .openError = GetOpenFailure()});
            ReportWait(m_waitObserver, kind, BoxWaitState::Ended, elapsed, kReopenLimitMs, false);
            return false;
        }
        ReportWait(m_waitObserver, kind, BoxWaitState::Running, elapsed, kReopenLimitMs);
        platform::Sleep(kReopenPollMs);
    }
}

bool CDevice::WaitRestart(uint32_t pauseMs, bool loader) {
    if (m_waitObserver != nullptr) m_waitObserver->OnBoxWaitStarted();
    PauseForRestart(m_waitObserver, pauseMs);
    const bool back = WaitReopen(loader);
    if (m_waitObserver != nullptr) m_waitObserver->OnBoxWaitEnded(back);
    return back;
}

bool CDevice::writeReport(const uint8_t* report) {
    std::shared_ptr<platform::HidHandle> handle;
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        handle = m_hWrite;
    }
    if (!handle) return false;
    return handle->Write(report, std::min<size_t>(m_outputReportLength, kReportSize));
}
