// One box's pass in a run of several (SeveralBoxes.h, Station.h): the box as
// listed, its CDevice and trace file, and the pass itself on its own thread,
// shown on the BoxBoard and summed up in its BoxPassRecord.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/BoxBoard.h"
#include "app/cli/LogSaveTurns.h"
#include "device/Device.h"
#include "platform/Clock.h"
#include "platform/Hid.h"
#include "platform/TraceFile.h"

// Text from a box as --list shows it: control characters as \xNN, UTF-8.
std::string Shown(const std::wstring& text);

// One box of the bus that is to be updated, as listed.
struct ListedBox {
    platform::HidDeviceInfo info;
    CString serialNumber;  // as the device list keeps it: up to a NUL, at most kMaxSerialChars
};

// The target boxes present now, as CDeviceList takes them.
std::vector<ListedBox> ListTargetBoxes();

// Two listed interfaces that no open could tell apart: one path, and no port
// (or the same) to choose between them; or two paths of one physical box.
bool CannotTellApart(const ListedBox& a, const ListedBox& b);

// The box's device, not opened; it expects the physical box it was listed as.
std::shared_ptr<CDevice> MakeBoxDevice(const ListedBox& listed);

// The box's own trace file: `trace` with its serial number and port added
// before the extension. Null with `reason` when it cannot be created.
std::unique_ptr<platform::TraceFile> CreateBoxTrace(const std::string& trace, const ListedBox& listed,
                                                    std::wstring& reason);

struct BoxPassJob {
    size_t index = 0;  // the box's row on the board
    std::shared_ptr<CDevice> box;
    std::unique_ptr<platform::TraceFile> trace;
};

// Counts the passes that ended, on the clock, so that waiting for them takes
// part in the virtual clock of the tests.
class PassesEnded {
public:
    void One();
    void WaitFor(size_t count);
    size_t Count() const;

private:
    size_t m_ended = 0;  // guarded by the clock's Mutex()
};

// Runs the job's pass on the calling thread and writes its result into the
// box's record: `stopped` raised before the first change ends it unchanged;
// a box that holds this release already is left as it is unless `force`.
void RunOneBox(BoxPassJob& job, BoxBoard& board, std::ostream& err, LogSaveTurns& saves,
               const std::atomic<bool>& stopped, bool force);
