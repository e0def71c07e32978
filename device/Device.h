// CDevice: one box of the target model on the HID bus.
//
// Its members are implemented by topic:
//   device/DeviceConnection.cpp  construction, Open/Close, handles, WaitReopen/WaitRestart, writeReport
//   device/ReaderThread.cpp      the reader thread and the routing of answers
//   device/Commands.cpp          the short commands (VER ... RESET) and BlinkLED
//   device/ReleaseNo.cpp         WriteReleaseNo / ReadReleaseNo
//   transfer/McuUpdate.cpp       UpdateMcu, LoadLoader, LoadImage (LOAD)
//   transfer/FlashWrite.cpp      UpdateFpga, UpdateSpiRom, FlashWrite, FlashWriteBlock (FLW2)
//   log/DeviceLog.cpp            LogMessage, SaveLog
//
// Threads: the worker issues every operation; the reader thread runs
// ReaderThreadProc; SaveLog runs on the UI thread. Lock order: m_responseLock
// before m_logLock, never the reverse.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "device/BoxFailure.h"
#include "device/BoxWaitObserver.h"
#include "device/IDeviceUpdateCB.h"
#include "device/ReportFields.h"
#include "device/Status.h"
#include "platform/DeviceLock.h"
#include "platform/Event.h"
#include "platform/Hid.h"
#include "platform/Text.h"
#include "transfer/UpdateImage.h"

// What the constructor takes from the discovery (Part of the HID access layer).
struct HidInterfaceDetail {
    CString devicePath;
};
struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};
struct HidCapabilities {
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
};

constexpr uint32_t kCommandTimeoutMs = 300;  // short commands and LOAD
constexpr uint32_t kFlashTimeoutMs = 5000;   // FLW2 answers
constexpr uint32_t kReaderEndTimeoutMs = 5000;
constexpr uint32_t kReopenLimitMs = 60000;
constexpr uint32_t kReopenPollMs = 500;
constexpr uint32_t kReaderPauseMs = 20;

struct FlashWriteContext;
struct ReleaseNumber;  // device/ReleaseNumber.h

// Outcome of SaveLog for callers that want to know it (the command line).
struct SaveLogResult {
    bool opened = false;   // false: the file could not be opened, was refused or is locked; every line stays
    bool written = false;  // every line is in the file and it closed cleanly; the log is empty now
    CString fileName;  // the name that was (to be) written, relative to the current directory (LogFileFolder included)
    CString reason;    // why not written, in fixed English words or the system's; empty when written
};

class CDevice {
public:
    // Starts the reader thread with the given routine; may throw as
    // std::thread does (std::system_error) when no thread can be created.
    using ReaderThreadStarter = std::function<std::thread(std::function<void()>)>;

    // `readerStarter` is for tests; empty starts a std::thread.
    CDevice(const CString& logName, const HidInterfaceDetail& detail, const HidAttributes& attributes,
            const HidCapabilities& capabilities, const CString& serialNumber, ReaderThreadStarter readerStarter = {});
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // --- connection ---
    HRESULT Open();
    HRESULT Close();
    bool OpenHandles();
    void CloseHandles();
    bool WaitReopen(bool loader);
    // Pauses `pauseMs` while the box restarts, then WaitReopen; the wait
    // observer (if any) is told the start and the end of both together, and
    // each part's progress (BoxWaitObserver.h; WaitReopen alone tells its own).
    bool WaitRestart(uint32_t pauseMs, bool loader);
    bool writeReport(const uint8_t* report);

    // --- short commands ---
    bool ReadVersion(uint32_t& version);
    bool I2cRead(uint8_t deviceAddress, uint32_t& value);
    bool I2cWrite(uint32_t registerAddress, uint32_t value);
    bool GpioRead(uint32_t& directionMask, uint32_t& levelMask);
    bool GpioWrite(uint32_t directionMask, uint32_t levelMask);
    bool SpiRead(uint8_t& value);
    bool SpiWrite(uint8_t value);
    bool ResetMcu();
    bool BlinkLED(bool start);

    // --- release number ---
    // Writes this build's release number (kThisRelease) and reads it back;
    // logs "write release No : ..." when it reads back as written.
    bool WriteReleaseNo();
    bool ReadReleaseNo(uint8_t* target, uint8_t* major, uint8_t* minor, uint8_t* patch);
    // The same steps with `release` as the values: the product check, pin 0
    // low, the four register writes, pin 0 high, the read-back. True when
    // the block reads back as `release`. Logs no line of its own.
    bool WriteReleaseBlock(const ReleaseNumber& release);
    // Writes the mark of an update under way (kUnfinishedUpdateMark) with the
    // same steps, before the first change of a box whose block holds this
    // build's release: a pass that fails later leaves a box that no longer
    // reads as up to date. Logs its own line, read back or not.
    bool MarkUpdateUnfinished();

    // --- microcontroller update (LOAD) ---
    // What UpdateMcu does with a box that answers VER with a loader's version
    // (an earlier update was cut off after the loader was started): refuse
    // it, or send it the main program through that loader (--recover).
    enum class LoaderAtStart { Refuse, Recover };
    bool UpdateMcu(const UpdateImage& image, const UpdateImage& loader, IDeviceUpdateCB* callback,
                   LoaderAtStart loaderAtStart = LoaderAtStart::Refuse);
    bool LoadLoader(uint32_t address, uint32_t size, const uint8_t* data, IDeviceUpdateCB* callback);
    bool LoadImage(uint32_t size, const uint8_t* data, uint32_t progressBase, IDeviceUpdateCB* callback);

    // --- flash write (FLW2) ---
    bool UpdateFpga(const UpdateImage& image, IDeviceUpdateCB* callback);
    bool UpdateSpiRom(const UpdateImage& image, IDeviceUpdateCB* callback);
    bool FlashWrite(uint32_t address, const uint8_t* data, uint32_t length, IDeviceUpdateCB* callback, int32_t stage);
    friend bool FlashWriteBlock(FlashWriteContext& context, const uint8_t* data, uint32_t address, uint32_t n);

    // Before the first Open: only a node of this box is opened (twins with
    // one device path on two ports). Unknown: the node the path names.
    void ExpectBox(const platform::HidBoxIdentity& box) { m_box = box; }
    // The box recorded at the first Open (or expected), with its port from
    // the first open that told it; for the thread that opens it.
    const platform::HidBoxIdentity& GetBoxIdentity() const { return m_box; }
    // Before Open: the reports of this box's handles go to `sink`, not to the
    // process's trace sink. Not owned; null: the process's.
    void SetTraceSink(platform::HidTraceSink* sink) { m_traceSink = sink; }

    // Told of each WaitRestart; null: nobody. Set while no operation runs.
    void SetWaitObserver(IBoxWaitObserver* observer) { m_waitObserver = observer; }

    // --- device log ---
    template <typename... Args>
    void LogMessage(const wchar_t* format, const Args&... args) {
        AppendLogLine(platform::Format(format, args...));
    }
    void SaveLog();
    SaveLogResult SaveLogWithResult();

    // --- read-only views for the rest of the tool and its tests ---
    const CString& GetLogName() const { return m_strLogName; }
    const CString& GetProductName() const { return m_strProductName; }
    const CString& GetDevicePath() const { return m_strDevicePath; }
    const CString& GetSerialNumber() const { return m_strSerialNumber; }
    uint16_t GetVendorId() const { return m_vendorId; }
    uint16_t GetProductId() const { return m_productId; }
    uint16_t GetInputReportLength() const { return m_inputReportLength; }
    uint16_t GetOutputReportLength() const { return m_outputReportLength; }
    uint8_t GetSeqNo() const { return m_seqNo; }
    bool IsOpen() const;
    bool HasReaderThread() const { return m_hReaderThread != nullptr; }
    std::deque<CString> GetLogLines() const;  // a copy, taken under the log lock

    // --- why a box did not open, and remarks for the terminal ---
    // The class of the last failed open (Open, or the last attempt of
    // WaitReopen) and the platform's line about it; None and empty after a
    // successful one. The device log names only the classes that are not
    // mere absence, in fixed words ("Reason: permission denied" ...).
    platform::HidOpenError GetOpenFailure() const;
    CString GetOpenFailureDetail() const;
    // Remarks that belong on standard error in the terminal modes and nowhere
    // else (e.g. a lock file that could not be used, so the box is updated
    // without it), each handed out once, oldest first.
    std::deque<CString> TakeNotes();

    // --- why the last failed operation failed (device/BoxFailure.h) ---
    // Any thread; the worker records, the pass reads it when a stage fails.
    void RecordFailure(const BoxFailure& failure);
    BoxFailure GetFailure() const;
    void ClearFailure() { RecordFailure(BoxFailure{}); }

    static constexpr size_t MaxLogLines = 1000;

private:
    static unsigned ReaderThreadProc(CDevice* device);
    void AppendLogLine(const CString& message);  // stamps and appends (Part of the log)
    std::shared_ptr<platform::HidHandle> ReadHandle() const;
    // The request/response cycle shared by the short commands.
    bool Command(uint8_t* request, platform::Event& event, const char* name);
    // Zeroes a request buffer, puts `code` and the next sequence number in.
    void BeginRequest(uint8_t* request, uint8_t code);
    // Remembers why the last open failed (None: it did not).
    void RecordOpenFailure(platform::HidOpenError error, const CString& detail);
    // Tells the wire trace, if any, that both handles are open on `box`.
    void TraceOpen(const platform::HidBoxIdentity& box) const;
    void AddNote(const CString& note);
    // The reason line after a "Failed to open" line, when there is one to log.
    void LogOpenFailureReason();
    // UpdateMcu's second half alone, for a box found running its loader.
    bool RecoverMcuThroughLoader(const UpdateImage& image, IDeviceUpdateCB* callback);
    // Starts the reader thread; false when the thread cannot be started.
    bool StartReaderThread();
    // The response event of an answer code, or null for an unrouted code.
    platform::Event* ResponseEventOf(uint8_t code);

    CString m_strLogName;
    CString m_strProductName;
    CString m_strDevicePath;
    CString m_strSerialNumber;
    uint16_t m_vendorId;
    uint16_t m_productId;
    uint16_t m_inputReportLength;
    uint16_t m_outputReportLength;
    // The handles: null is INVALID_HANDLE_VALUE. Replaced on the worker thread
    // while the reader runs, so the pointers themselves are guarded by
    // m_handleLock; the reader keeps its own reference while it reads.
    std::shared_ptr<platform::HidHandle> m_hRead;
    std::shared_ptr<platform::HidHandle> m_hWrite;
    mutable std::mutex m_handleLock;
    uint8_t m_response[kReportSize] = {};
    std::mutex m_responseLock;
    uint8_t m_seqNo = 0;
    platform::Event m_evVER;
    platform::Event m_evIICR;
    platform::Event m_evIICW;
    platform::Event m_evGPIOW;
    platform::Event m_evGPIOR;
    platform::Event m_evSPIW;
    platform::Event m_evSPIR;
    platform::Event m_ev100;
    platform::Event m_ev101;
    platform::Event m_evLOAD;
    platform::Event m_evFLW2;
    std::unique_ptr<std::thread> m_hReaderThread;  // null while no reader thread exists
    std::thread::id m_readerThreadId;
    ReaderThreadStarter m_readerThreadStarter;
    platform::Event m_readerEnded;  // set by the reader as it ends (bounds Close's wait)
    std::atomic<int32_t> m_stopReader{0};
    platform::Event m_readerGate;
    bool m_bBlinking = false;
    // The physical box, recorded at the first Open (its port at the first
    // open that told one): every later open (the returns in WaitReopen)
    // takes only a node of this box.
    platform::HidBoxIdentity m_box;
    bool m_boxFound = false;  // an open has succeeded
    // No other box of the model had the box's serial number at any open so
    // far: where a port is known at only one open, the serial number tells
    // the box (platform::HidOpenOptions::serialTellsBox).
    bool m_serialTellsBox = false;
    IBoxWaitObserver* m_waitObserver = nullptr;
    platform::HidTraceSink* m_traceSink = nullptr;
    // Held from Open to Close, so that two instances never drive one box.
    platform::DeviceLock m_deviceLock;
    platform::HidOpenError m_openFailure = platform::HidOpenError::None;  // guarded by m_noteLock
    CString m_openFailureDetail;                                          // guarded by m_noteLock
    std::deque<CString> m_notes;                                          // guarded by m_noteLock
    BoxFailure m_failure;                                                 // guarded by m_noteLock
    mutable std::mutex m_noteLock;
    std::deque<CString> m_logLines;
    mutable std::mutex m_logLock;
};
