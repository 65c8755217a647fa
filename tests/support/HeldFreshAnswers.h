#pragma once
// A fresh-copy hook whose answers a test scripts and may hold back: each question is noted under the
// lock as it comes in, waits while answers are held, and the most questions out at once is kept (the
// wizard must never have two out).
#include "permwizard/QMPermissionWizard.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace murmelo::test {

struct HeldFreshAnswers {
    std::mutex mutex;
    std::condition_variable gate, entered;
    bool holdAnswers = false;
    int inFlight = 0, maxInFlight = 0;
    QMPermissionWizard::FreshAnswer answer = std::map<std::string, bool>{};

    // The hook to install; `noteAsk` runs under `mutex` as each question arrives.
    QMPermissionWizard::FreshGrants hook(std::function<void()> noteAsk) {
        return QMPermissionWizard::FreshGrants([this, noteAsk = std::move(noteAsk)]() -> QMPermissionWizard::FreshAnswer {
            std::unique_lock lock(mutex);
            noteAsk();
            entered.notify_all();
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            gate.wait(lock, [this] { return !holdAnswers; });
            --inFlight;
            return answer;
        });
    }
    // Held answers go back now.
    void letAnswersGo() {
        {
            std::lock_guard lock(mutex);
            holdAnswers = false;
        }
        gate.notify_all();
    }
};

}  // namespace murmelo::test
