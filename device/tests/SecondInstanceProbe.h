// A second device on the same box that tries to open it at every report of a
// wait of the first device (the pause while the box restarts and the polling
// for its return): the moments when the first device holds no handle on the
// box, or holds new ones.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "device/BoxWaitObserver.h"
#include "device/Device.h"

namespace device_test {

class SecondInstanceProbe final : public IBoxWaitObserver {
public:
    struct Attempt {
        BoxWaitProgress during;
        HRESULT result = S_OK;
        platform::HidOpenError failure = platform::HidOpenError::None;
    };

    explicit SecondInstanceProbe(std::shared_ptr<CDevice> second) : m_second(std::move(second)) {}

    void OnBoxWaitStarted() override {}
    void OnBoxWaitEnded(bool) override {}
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override {
        Attempt attempt{progress, m_second->Open(), m_second->GetOpenFailure()};
        if (attempt.result == S_OK) m_second->Close();
        attempts.push_back(attempt);
    }

    // The attempts made during the pause, while the box was back: the first
    // device held no handle then, only its lock.
    size_t RefusedAsHeldDuringThePause() const {
        size_t count = 0;
        for (const Attempt& attempt : attempts) {
            if (attempt.during.kind == BoxWaitKind::Restart &&
                attempt.failure == platform::HidOpenError::AnotherInstance) {
                ++count;
            }
        }
        return count;
    }

    std::vector<Attempt> attempts;

private:
    std::shared_ptr<CDevice> m_second;
};

}  // namespace device_test
