// Device-code sign-in: a short code the person types on another device, and the poll loop that waits
// for the hub's approval. Every step checks that its attempt is still the current one, so a newer
// start or a cancel silences an older attempt completely. Waits and the deadline run on
// platform::Clock (the deadline on the monotonic clock, the code's expiry on the wall clock).
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneHub.h"
#include "account/NorvanePro.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace {

// Holds the id of the one device-code attempt allowed to act. Each callback compares its own id
// with `current` under the lock, so a newer start overwrites it, a cancel empties it, and either
// one makes every older callback return without effect.
struct DeviceAttempt {
    std::mutex lock;  // one check or one change at a time
    std::optional<std::string> current;
};
// It is allocated once and never deleted, so no destructor runs for it at exit while a queued wait
// or request callback may still lock it.
DeviceAttempt& device() {
    static auto* d = new DeviceAttempt;
    return *d;
}

// This is a read-only check that does not claim the attempt. Intermediate steps such as waits and
// polls use it, while final answers go through consumeCurrent.
bool isCurrent(const std::string& id) {
    std::lock_guard<std::mutex> hold(device().lock);
    return device().current == id;
}

// Every final answer passes here: at most one, and never for an attempt that is no longer current.
bool consumeCurrent(const std::string& id) {
    std::lock_guard<std::mutex> hold(device().lock);
    // Clearing `current` is what keeps the answer single: a second caller with the same id then
    // finds a mismatch and gets false.
    if (device().current != id) return false;
    device().current.reset();
    return true;
}

// The waits between polls; made once and never destroyed.
platform::SerialQueue& waits() {
    static auto* q = new platform::SerialQueue("norvane.device-code");
    return *q;
}

// Hops to the main run loop, so the caller's completion never runs on the wait queue or a network
// thread. An empty completion is skipped.
void answerOnMain(const NorvanePro::SignInCompletion& completion, std::optional<std::string> token,
                  std::optional<std::string> error) {
    platform::RunLoop::main().post([completion, token = std::move(token), error = std::move(error)] {
        if (completion) completion(token, error);
    });
}

// The state of one poll chain. It is held by shared_ptr, so each queued wait and pending request
// keeps it alive until the chain stops.
struct Poll {
    std::string id;
    std::string deviceCode;  // never logged, never in an error text
    // Seconds between polls as the start answer gives them; 5 only until that answer arrives.
    double interval = 5;
    // Set to Clock::monotonic() plus the code's lifetime, so changes to the wall clock cannot
    // lengthen or shorten the polling.
    double deadline = 0;  // monotonic
    NorvanePro::SignInCompletion completion;
};

// Ends the chain with an error text only if this attempt still holds `current`; otherwise it drops
// silently.
void endWith(const std::shared_ptr<Poll>& p, const std::string& text) {
    if (consumeCurrent(p->id)) answerOnMain(p->completion, std::nullopt, text);
}

// Returns a fraction between 0 and 1. A test hook's value is clamped to [0, 1]. Otherwise four
// random bytes are read big-endian and divided by 2^32, so bytes 80 00 00 00 give 0.5. Fewer than
// four bytes give 0.
double jitter() {
    if (NorvanePro::deviceCodeJitter) return std::clamp(NorvanePro::deviceCodeJitter(), 0.0, 1.0);
    const auto bytes = platform::Crypto::randomBytes(4);
    if (bytes.size() < 4) return 0;
    const uint32_t v = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    return v / 4294967296.0;
}

// Declared ahead because waitThenPoll and poll call each other.
void poll(const std::shared_ptr<Poll>& p, int failures);

void waitThenPoll(const std::shared_ptr<Poll>& p, double seconds, int failures) {
    // The wait is the asked seconds capped at the time left, but never below half a second. Asked
    // 10 with 3 left gives 3; asked 10 with 2 already past gives 0.5, and the check inside then
    // ends the attempt as expired.
    const double left = p->deadline - platform::Clock::monotonic();
    const double wait = std::max(0.5, std::min(seconds, left));
    waits().asyncAfter(wait, [p, failures] {
        // A cancelled or replaced attempt stops here after its wait. A passed deadline ends with
        // the expired text instead of sending one more poll.
        if (!isCurrent(p->id)) return;
        if (platform::Clock::monotonic() >= p->deadline) return endWith(p, NorvanePro::codeExpiredText);
        poll(p, failures);
    });
    // Told once the wait is on the clock, so a test moving the clock by it releases exactly this wait.
    if (NorvanePro::deviceCodeWaitObserver) NorvanePro::deviceCodeWaitObserver(wait);
}

void poll(const std::shared_ptr<Poll>& p, int failures) {
    const nlohmann::json body = {{"device_code", p->deviceCode}, {"app", NorvanePro::product()}};
    // The request timeout is four poll intervals, at most 30 seconds: an interval of 5 gives 20,
    // and an interval of 10 gives 30.
    auto request = NorvaneHub::post("/native/device/token", body, std::nullopt, std::min(4 * p->interval, 30.0));
    if (!request) return endWith(p, NorvanePro::noHubText);
    NorvaneHub::session().send(std::move(*request), [p, failures](platform::HttpResult result) {
        if (!isCurrent(p->id)) return;
        // With no answer from the hub, the failure is counted, and the 13th in a row ends the
        // attempt. The backoff doubles up to 2^5 times the interval, capped at 60, plus jitter:
        // interval 5 gives 10, 20, 40, then 60.
        if (!result.answered()) {
            const int count = failures + 1;
            if (count > 12) return endWith(p, NorvanePro::unreachableText);
            const double backoff = std::min(60.0, p->interval * std::pow(2.0, std::min(count, 5))) + jitter();
            return waitThenPoll(p, backoff, count);
        }
        const auto answer = NorvaneHub::readDevicePoll(result);
        using Kind = NorvaneHub::DevicePoll::Kind;
        switch (answer.kind) {
        case Kind::signIn:
            // Stored whatever came between: the person approved this sign-in on another device.
            if (consumeCurrent(p->id)) {
                (void)NorvanePro::storeSignIn(answer.answer, std::nullopt);
                // The caller receives the answer's account_token field, posted to the main loop.
                answerOnMain(p->completion, NorvaneHub::text(answer.answer, "account_token"), std::nullopt);
            }
            return;
        case Kind::noToken: return endWith(p, NorvanePro::noTokenText);
        case Kind::expired: return endWith(p, NorvanePro::codeExpiredText);
        // Any real answer resets the failure count to 0, so only consecutive failures build toward
        // the limit of 12.
        case Kind::pending: return waitThenPoll(p, p->interval, 0);
        case Kind::slowDown:
            // Uses the hub's retryAfter, or twice the interval when it is absent, capped at 60 and
            // never below the interval. With interval 5 this gives 10 with no retryAfter, and 5
            // with retryAfter 2. The stored interval is unchanged, so a later pending answer
            // returns to it.
            return waitThenPoll(p, std::max(p->interval, std::min(answer.retryAfter.value_or(2 * p->interval), 60.0)), 0);
        // A refusal ends the attempt with the hub's own text.
        case Kind::refused: return endWith(p, answer.text);
        }
    });
}

}  // namespace

// Test hooks. Empty by default, in which case jitter uses random bytes and waits are not reported.
std::function<double()> NorvanePro::deviceCodeJitter;
std::function<void(double)> NorvanePro::deviceCodeWaitObserver;

// Makes a fresh id current first, so any earlier device-code attempt stops at its next check. The
// checks then run in order (configuration, the account gate, building the start request), and each
// failure answers once through consumeCurrent.
void NorvanePro::signInWithDeviceCode(const std::string& deviceLabel, std::function<void(DeviceCode)> onCode,
                                      SignInCompletion completion) {
    const std::string id = platform::Crypto::uuidString();
    {
        std::lock_guard<std::mutex> hold(device().lock);
        device().current = id;
    }
    if (!isConfigured()) {
        if (consumeCurrent(id)) answerOnMain(completion, std::nullopt, std::string(notConfiguredText));
        return;
    }
    if (!NorvaneAccountGate::admit("device-code sign-in")) {
        if (consumeCurrent(id)) answerOnMain(completion, std::nullopt, std::string(NorvaneAccountGate::closedMessage));
        return;
    }
    const nlohmann::json body = {{"app", product()}, {"device_label", deviceLabel}};
    auto request = NorvaneHub::post("/native/device/start", body, std::nullopt, deviceStartTimeout);
    if (!request) {
        if (consumeCurrent(id)) answerOnMain(completion, std::nullopt, std::string(noHubText));
        return;
    }
    // The callback captures only the id; a Poll is made only after the start answer reads as
    // valid.
    NorvaneHub::session().send(std::move(*request), [id, onCode, completion](platform::HttpResult result) {
        if (!isCurrent(id)) return;
        if (!result.answered()) {
            if (consumeCurrent(id))
                answerOnMain(completion, std::nullopt, std::string(platform::localizedDescription(result.error->code)));
            return;
        }
        const auto started = NorvaneHub::readDeviceStart(result);
        if (!started) {
            if (consumeCurrent(id)) answerOnMain(completion, std::nullopt, std::string(deviceStartFailedText));
            return;
        }
        auto p = std::make_shared<Poll>();
        p->id = id;
        p->deviceCode = started->deviceCode;
        p->interval = started->interval;
        // The poll deadline uses the monotonic clock, while the expiry shown to the person is
        // wall-clock now plus the same lifetime.
        const double expiresIn = started->expiresIn;
        p->deadline = platform::Clock::monotonic() + expiresIn;
        p->completion = completion;
        const DeviceCode shown{started->userCode, started->verificationURL, platform::Clock::now() + expiresIn, p->interval};
        // The code is handed to onCode on the main loop, and only if the attempt is still current
        // when that post runs.
        platform::RunLoop::main().post([id, onCode, shown] {
            if (isCurrent(id) && onCode) onCode(shown);
        });
        // The first poll is sent at once, not after an interval. A code whose lifetime is zero or
        // less ends as expired without any poll.
        if (!isCurrent(id)) return;
        if (platform::Clock::monotonic() < p->deadline)
            poll(p, 0);
        else
            endWith(p, codeExpiredText);
    });
}

// Only clears `current`. Queued waits and in-flight requests still run but return at their
// isCurrent check, so the cancelled attempt's completion is never called.
void NorvanePro::cancelDeviceCodeSignIn() {
    std::lock_guard<std::mutex> hold(device().lock);
    device().current.reset();
}

// A fixed table from machine identifiers to display names, built once and never freed.
const std::map<std::string, std::string>& NorvanePro::knownModels() {
    static const auto* models = new std::map<std::string, std::string>{
        {"iPad15,3", "iPad Air 11-inch (M3)"}, {"iPad16,1", "iPad mini (A17 Pro)"},
        {"iPhone11,8", "iPhone XR"},           {"iPhone14,2", "iPhone 13 Pro"},
        {"iPhone14,7", "iPhone 14"},           {"iPhone18,1", "iPhone 17 Pro"},
        {"iPhone18,2", "iPhone 17 Pro Max"},   {"iPhone19,3", "iPhone 18 Pro Max"},
    };
    return *models;
}

// The Mac flag wins first. A name that differs from the model, or an empty machine string, returns
// the name as given. Otherwise the table's name is used, or else the name with the machine in
// parentheses: name "X", model "X" and an unlisted machine "Y1,2" give "X (Y1,2)".
std::string NorvanePro::deviceLabel(const std::string& name, const std::string& model, const std::string& machine,
                                    bool isiOSAppOnMac) {
    if (isiOSAppOnMac) return "Mac";
    if (name != model || machine.empty()) return name;
    const auto& models = knownModels();
    if (const auto it = models.find(machine); it != models.end()) return it->second;
    return name + " (" + machine + ")";
}

}  // namespace murmelo
