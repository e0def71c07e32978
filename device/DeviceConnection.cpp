// CDevice's connection to its box: construction, Open/Close, the two handles,
// the wait for a box that re-enumerates, and writeReport.
#include <algorithm>

#include "device/Device.h"
#include "device/DeviceIds.h"

namespace {

constexpr const wchar_t* kTargetProductName = L"ZEMK R4 B";
constexpr uint16_t kMinInputReportLength = 3;  // report ID, command code, sequence number

// Closes a handle that is no longer reachable through the device: ends a read
// in progress on it and makes every later use fail.
void CloseHandle(const std::shared_ptr<platform::HidHandle>& handle) {
    if (handle) handle->Close();
}

}  // namespace

CDevice::CDevice(const CString& logName, const HidInterfaceDetail& detail, const HidAttributes& attributes,
                 const HidCapabilities& capabilities, const CString& serialNumber)
    : m_strLogName(logName),
      m_strDevicePath(detail.devicePath),
      m_strSerialNumber(serialNumber),
      m_vendorId(attributes.vendorId),
      m_productId(attributes.productId),
      m_inputReportLength(capabilities.inputReportByteLength),
      m_outputReportLength(capabilities.outputReportByteLength) {
    if (m_vendorId == kMakerVendorId && m_productId == kTargetProductId) m_strProductName = kTargetProductName;
    LogMessage(L"<< %s, %s, %s >>", m_strProductName, m_strSerialNumber, m_strDevicePath);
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

    LogMessage(L"Open %s", m_strDevicePath);
    // Every buffer of a report holds 128 bytes, and an answer needs its
    // command code and sequence number.
    if (m_inputReportLength > kReportSize || m_outputReportLength > kReportSize ||
        m_inputReportLength < kMinInputReportLength) {
        LogMessage(L"Unsupported report lengths: input %d bytes, output %d bytes", m_inputReportLength,
                   m_outputReportLength);
        return E_FAIL;
    }
    CString reason;
    if (!m_deviceLock.Acquire(m_strDevicePath, &reason)) {
        LogMessage(L"Failed to open %s", m_strDevicePath);
        if (!reason.empty()) LogMessage(L"%s", reason);
        return E_FAIL;
    }
    if (!TryOpenHandles(reason)) {
        m_deviceLock.Release();
        LogMessage(L"Failed to open %s", m_strDevicePath);
        if (!reason.empty()) LogMessage(L"%s", reason);
        return E_FAIL;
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
    LogMessage(L"Close %s", m_strDevicePath);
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
            LogMessage(L"Reader thread did not end within %d ms", kReaderEndTimeoutMs);
        }
    }
    return S_OK;
}

bool CDevice::OpenHandles() {
    CString reason;
    return TryOpenHandles(reason);
}

bool CDevice::TryOpenHandles(CString& reason) {
    reason.clear();
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        if (m_hRead || m_hWrite) return false;
    }
    platform::HidBackend& backend = platform::CurrentHidBackend();
    CString writeReason;
    CString readReason;
    std::shared_ptr<platform::HidHandle> write = backend.Open(m_strDevicePath, platform::HidAccess::Write, &writeReason);
    std::shared_ptr<platform::HidHandle> read = backend.Open(m_strDevicePath, platform::HidAccess::Read, &readReason);
    if (write && read) {
        {
            std::lock_guard<std::mutex> lock(m_handleLock);
            m_hWrite = std::move(write);
            m_hRead = std::move(read);
        }
        m_readerGate.Set();
        return true;
    }
    m_readerGate.Reset();
    CloseHandle(write);
    CloseHandle(read);
    reason = !write ? writeReason : readReason;
    return false;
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
    const wchar_t* mode = loader ? L"loader" : L"main program";
    LogMessage(L"Wait for re-opening %s", mode);
    const uint32_t start = platform::GetTickCount();
    bool reasonLogged = false;
    for (;;) {
        CloseHandles();
        CString reason;
        if (TryOpenHandles(reason)) {
            uint32_t version = 0;
            if (ReadVersion(version) && (static_cast<int32_t>(version) < LoaderVersionLimit) == loader) {
                LogMessage(L"Succeeded to open %s.", mode);
                return true;
            }
        } else if (!reasonLogged && !reason.empty()) {
            LogMessage(L"%s", reason);  // once per call: the same reason every 500 ms says nothing new
            reasonLogged = true;
        }
        // Unsigned difference: right across a wrap of the 32-bit tick.
        if (static_cast<uint32_t>(platform::GetTickCount() - start) > kReopenLimitMs) {
            LogMessage(L"Failed to open %s.", mode);
            return false;
        }
        platform::Sleep(kReopenPollMs);
    }
}

bool CDevice::WaitRestart(uint32_t pauseMs, bool loader) {
    if (m_waitObserver != nullptr) m_waitObserver->OnBoxWaitStarted();
    platform::Sleep(pauseMs);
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
