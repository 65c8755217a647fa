/*
 * Keeps one process-wide record of live work (capture, delivery and meeting stamps plus a count of
 * deliveries in flight) behind a single mutex, and turns it into a hold reason for the
 * self-updater. The note functions write the record, `holdReason` reads it with one uptime reading
 * and asks DictationLivePolicy for the dictation causes before checking the meeting ceiling here.
 * `wireUpdater` points `QMUpdate::mustNotInstallNow` at `holdReason`, and `selftest` drives both
 * the policy and that wiring from an empty record.
 */
#include "update/MurmeloLiveWork.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "update/DictationLivePolicy.h"
#include "update/QMUpdate.h"

namespace murmelo::MurmeloLiveWork {
namespace {

// A function-local static, so the mutex exists before any caller locks it, whatever order statics
// are initialised in.
std::mutex& lock() {
    static std::mutex m;  // made once, thread-safely, on first use
    return m;
}

// Uptime of the first start mark of the current capture; none while idle.
std::optional<double> capturingSince;
// Overlapping deliveries each add one; only the end rule lowers it.
int64_t deliveryCount = 0;
// Uptime of the most recent delivery start, kept until the count returns to 0.
std::optional<double> deliveringSince;
std::optional<double> meetingStamp;

// The default end rule: 3 becomes 2, and 0 stays 0, so a stray end mark cannot go negative.
int64_t clampedEnd(int64_t before) { return std::max<int64_t>(0, before - 1); }
// Atomic, so `setDeliveryEndRule` may swap the rule while `noteDelivering` loads it.
std::atomic<DeliveryEndRule> deliveryEnd{&clampedEnd};

// An off mark clears the stamp. An on mark stamps only when nothing is stamped, so a repeated
// start keeps the first time.
void stampOnce(std::optional<double>& stamp, bool on) {
    std::lock_guard<std::mutex> held(lock());
    if (!on) {
        stamp.reset();
    } else if (!stamp) {
        // Uptime, not wall-clock time, so changing the date or zone does not move the ages
        // `holdReason` computes.
        stamp = platform::Clock::uptime();
    }
}

}  // namespace

void noteCapturing(bool on) { stampOnce(capturingSince, on); }

void noteMeeting(bool on) { stampOnce(meetingStamp, on); }

// Unlike `stampOnce`, every start restamps. With two deliveries started at 10 s and 14 s, one end
// leaves the count at 1 and the stamp at 14 s.
void noteDelivering(bool on) {
    std::lock_guard<std::mutex> held(lock());
    if (on) {
        ++deliveryCount;
        deliveringSince = platform::Clock::uptime();
        return;
    }
    // The end rule gets the count before the mark and returns the count after it. By default that
    // is clamped at 0.
    deliveryCount = deliveryEnd.load(std::memory_order_relaxed)(deliveryCount);
    // The stamp is dropped only once no delivery remains, so an overlapping delivery still holds.
    if (deliveryCount == 0) deliveringSince.reset();
}

std::optional<double> meetingSince() {
    std::lock_guard<std::mutex> held(lock());
    return meetingStamp;
}

int64_t deliveries() {
    std::lock_guard<std::mutex> held(lock());
    return deliveryCount;
}

std::optional<std::string> holdReason() {
    std::optional<std::string> reason;
    {
        std::lock_guard<std::mutex> held(lock());
        // One reading of now for all three ages, taken under the lock so the stamps cannot change
        // between them.
        const double now = platform::Clock::uptime();
        const auto age = [now](const std::optional<double>& stamp) -> std::optional<double> {
            if (!stamp) return std::nullopt;
            return now - *stamp;
        };
        reason = DictationLivePolicy::holdReason(age(capturingSince), age(deliveringSince));
        // The meeting counts only when neither dictation cause holds, which gives the order
        // capture, delivery, meeting.
        if (!reason && meetingStamp && DictationLivePolicy::within(now - *meetingStamp, meetingCeiling))
            reason = meetingText;
    }
    // Written after the lock is released: logging never runs under it.
    if (reason) platform::Log::line("[QMUpdate] live work: " + *reason);
    return reason;
}

void wireUpdater() {
    // After this call, every time the updater asks the hook it reruns `holdReason`, and logs a
    // line whenever something holds.
    QMUpdate::mustNotInstallNow.set([] { return holdReason().has_value(); });
}

// Clears every field, but leaves the within rule and the delivery end rule as they are.
void reset() {
    std::lock_guard<std::mutex> held(lock());
    capturingSince.reset();
    deliveryCount = 0;
    deliveringSince.reset();
    meetingStamp.reset();
}

void setDeliveryEndRule(DeliveryEndRule rule) { deliveryEnd.store(rule ? rule : &clampedEnd); }

// Steps run on the live clock, so every stamp is only moments old and falls inside its ceiling.
// The inclusive lower bound covers an age of 0.
bool selftest() {
    bool ok = true;
    const auto fail = [&ok](const std::string& name, const std::string& detail) {
        std::cout << "FAIL livework/" << name << ": " << detail << std::endl;
        ok = false;
    };

    // The five hold decoys: each dictation in progress must hold with its text.
    struct PolicyCase {
        const char* name;
        std::optional<double> capturing, delivering;
        const char* want;
    };
    // Pure policy cases, given ages directly, with no record involved. The last one has both
    // causes holding, and the capture must win.
    const PolicyCase policy[] = {
        {"capturing-3s", 3, std::nullopt, DictationLivePolicy::capturingText},
        {"capturing-just-began", 0, std::nullopt, DictationLivePolicy::capturingText},
        {"long-dictation-166s", 166, std::nullopt, DictationLivePolicy::capturingText},
        {"delivering-4s", std::nullopt, 4, DictationLivePolicy::deliveringText},
        {"next-utterance-while-last-is-typing", 2, 5, DictationLivePolicy::capturingText},
    };
    for (const auto& c : policy) {
        const auto got = DictationLivePolicy::holdReason(c.capturing, c.delivering);
        // A release answers nothing, which shows up as "install" in the failure text.
        if (got != std::optional<std::string>(c.want))
            fail(c.name, std::string("wanted hold, got ") + got.value_or("install"));
    }

    // The wiring through the updater's hook, from an empty record.
    reset();
    // The hook goes back to its default so that the first step can prove the unwired closure
    // answers install even while capturing.
    QMUpdate::mustNotInstallNow.reset();
    const auto holds = [] { return QMUpdate::mustNotInstallNow(); };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool wantHold;
        const char* failure;
    };
    // Steps run in order, and each builds on the record the previous ones left. For example, the
    // overlapping step takes the count from 1 to 2 and back to 1, so it must still hold.
    const Step steps[] = {
        {"inert-control", [] { noteCapturing(true); }, false, "the unwired default closure answered hold"},
        {"wired-capturing", [] { wireUpdater(); }, true, "capturing, but the wired closure answered install"},
        // A stray end mark (a take that ended with nothing to type) must leave the record idle.
        {"wired-idle-after-capture",
         [] {
             noteCapturing(false);
             // The count is 0 here, so the default rule keeps it at 0 and the record stays idle.
             noteDelivering(false);
         },
         false, "capture ended, but the closure still held"},
        {"wired-delivering", [] { noteDelivering(true); }, true, "delivering, but the wired closure answered install"},
        {"wired-overlapping-delivery",
         [] {
             noteDelivering(true);
             noteDelivering(false);
         },
         true, "one of two deliveries ended and the closure released"},
        {"wired-idle-after-delivery", [] { noteDelivering(false); }, false, "delivery ended, but the closure still held"},
        {"wired-meeting", [] { noteMeeting(true); }, true, "a meeting is recording, but the closure answered install"},
        {"wired-idle-after-meeting", [] { noteMeeting(false); }, false, "the meeting ended, but the closure still held"},
    };
    for (const auto& s : steps) {
        s.act();
        if (holds() != s.wantHold) fail(s.name, s.failure);
    }

    // Runs whatever the outcome, so later code sees an empty record and the hook at its default.
    reset();
    QMUpdate::mustNotInstallNow.reset();
    if (ok)
        std::cout << "livework selftest OK (5 hold decoys, 4 install controls, wiring through "
                     "QMUpdate.mustNotInstallNow)"
                  << std::endl;
    return ok;
}

}  // namespace murmelo::MurmeloLiveWork
