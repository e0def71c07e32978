// One box's pass in a run of several (FleetRun.h): the box's device and trace
// file, and the pass itself, shown on the BoxBoard and summed up in the box's
// BoxPassRecord.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/events/EventStream.h"
#include "app/fleet/ListedBox.h"
#include "app/fleet/LogSaveTurns.h"
#include "app/pass/UpdatePass.h"
#include "app/terminal/BoxBoard.h"
#include "device/Device.h"
#include "platform/TraceFile.h"

// The name of the box's own trace file: `trace` with its serial number, port
// and, if not 0, `passNumber` added before the extension (BoxTraceName.h).
std::filesystem::path BoxTracePath(const std::string& trace, const ListedBox& listed, size_t passNumber);

struct BoxPassJob {
    size_t index = 0;  // the box's row on the board
    std::shared_ptr<CDevice> box;
    std::unique_ptr<platform::TraceFile> trace;
    // Told on the pass's thread when the pass is about to change the box; may be empty.
    std::function<void()> changesStarting;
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

// Runs the job's pass with `options` on the calling thread and writes its
// result into the box's record. A stop (options.stopBeforeChanges) before the
// first change ends it unchanged, with no log file. `events` (--json): the
// pass and its outcome as events; null: none.
void RunOneBox(BoxPassJob& job, BoxBoard& board, std::ostream& err, LogSaveTurns& saves,
               const UpdatePassOptions& options, EventStream* events = nullptr);
