// The reader thread of a CDevice: receives every input report and routes it
// to the response event of its command code. It never logs and never gives up
// on its own: Close ends it through the stop flag.
#include <algorithm>
#include <cstring>
#include <functional>
#include <system_error>
#include <utility>

#include "device/Device.h"
#include "device/ResponseRoute.h"

std::shared_ptr<platform::HidHandle> CDevice::ReadHandle() const {
    std::lock_guard<std::mutex> lock(m_handleLock);
    return m_hRead;
}

platform::Event* CDevice::ResponseEventOf(uint8_t code) {
    switch (RouteOfResponse(code)) {
        case ResponseRoute::VER:
            return &m_evVER;
        case ResponseRoute::IICR:
            return &m_evIICR;
        case ResponseRoute::IICW:
            return &m_evIICW;
        case ResponseRoute::GPIOW:
            return &m_evGPIOW;
        case ResponseRoute::GPIOR:
            return &m_evGPIOR;
        case ResponseRoute::SPIW:
            return &m_evSPIW;
        case ResponseRoute::SPIR:
            return &m_evSPIR;
        case ResponseRoute::Code100:
            return &m_ev100;
        case ResponseRoute::Code101:
            return &m_ev101;
        case ResponseRoute::LOAD:
            return &m_evLOAD;
        case ResponseRoute::FLW2:
            return &m_evFLW2;
        case ResponseRoute::None:
            break;
    }
    return nullptr;
}

bool CDevice::StartReaderThread() {
    // The thread takes part in the clock from its start: register it first.
    platform::CurrentClock().AddThread();
    try {
        std::function<void()> routine = [this] { ReaderThreadProc(this); };
        std::thread thread =
            m_readerThreadStarter ? m_readerThreadStarter(std::move(routine)) : std::thread(std::move(routine));
        m_hReaderThread = std::make_unique<std::thread>(std::move(thread));
    } catch (const std::system_error&) {
        platform::CurrentClock().RemoveThread();
        return false;
    }
    m_readerThreadId = m_hReaderThread->get_id();
    return true;
}

unsigned CDevice::ReaderThreadProc(CDevice* device) {
    const platform::ClockThreadExit clockPart;  // released last, after m_readerEnded
    // Never read past the 128-byte buffers, whatever the device claims.
    const size_t length = std::min<size_t>(device->m_inputReportLength, kReportSize);
    uint8_t buffer[kReportSize] = {};
    do {
        device->m_readerGate.Wait();
        // A reference of our own: the worker may replace or close the handle
        // meanwhile; closing it ends our read, and a closed handle's Read
        // fails at once, so no read starts on a closed handle.
        std::shared_ptr<platform::HidHandle> handle = device->ReadHandle();
        if (!handle) {
            platform::Sleep(kReaderPauseMs);
            continue;
        }
        const bool read = handle->Read(buffer, length);
        handle.reset();
        if (!read) {
            platform::Sleep(kReaderPauseMs);
            continue;
        }
        if (buffer[report::kCodeByte] == 0) continue;  // dropped at once, m_response untouched

        bool routed = false;
        {
            std::lock_guard<std::mutex> lock(device->m_responseLock);
            std::memcpy(device->m_response, buffer, kReportSize);
            if (platform::Event* event = device->ResponseEventOf(device->m_response[report::kCodeByte])) {
                event->Set();
                routed = true;
            }
        }
        if (!routed) platform::Sleep(kReaderPauseMs);
    } while (device->m_stopReader.load() == 0);
    device->m_readerEnded.Set();
    return 0;
}
