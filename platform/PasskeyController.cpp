/*
 * Holds process-wide, never-destroyed state: a responder, a record of calls and weak references to
 * ceremonies not yet ended. performRequests runs once per controller, records the call, registers
 * it as live and asks the responder; an outcome is posted to the main loop to end it, while
 * nothing leaves it live until Script::endLive ends it. end runs at most once, drops the
 * controller from the live list, then calls the delegate.
 */
#include "platform/PasskeyController.h"

#include "platform/RunLoop.h"

#include <mutex>

namespace platform {
namespace {

struct State {
    std::mutex lock;
    std::function<std::optional<PasskeyOutcome>(const PasskeyController::Call&)> responder;
    std::vector<PasskeyController::Call> calls;
    std::vector<std::weak_ptr<PasskeyController>> live;
};
State& st() {
    static State* s = new State;
    return *s;
}

}  // namespace

// The constructor is private so every controller is owned by a shared_ptr, which shared_from_this
// and weak_from_this in performRequests require.
std::shared_ptr<PasskeyController> PasskeyController::make(std::string relyingParty, std::string challenge) {
    return std::shared_ptr<PasskeyController>(new PasskeyController(std::move(relyingParty), std::move(challenge)));
}

PasskeyController::PasskeyController(std::string relyingParty, std::string challenge)
    : relyingParty_(std::move(relyingParty)), challenge_(std::move(challenge)) {}

void PasskeyController::performRequests() {
    Call call{relyingParty_, challenge_, presentationAnchor};
    std::function<std::optional<PasskeyOutcome>(const Call&)> responder;
    {
        auto& s = st();
        std::lock_guard<std::mutex> hold(s.lock);
        // A repeated call is ignored, so each controller is recorded and answered once.
        if (performed_) return;
        performed_ = true;
        s.calls.push_back(call);
        s.live.push_back(weak_from_this());
        responder = s.responder;
    }
    // Without a responder the ceremony stays live until endLive ends it.
    if (!responder) return;
    // The responder is called outside the lock, so it may itself call the Script functions.
    if (const auto outcome = responder(call)) {
        // The posted task holds a strong reference, keeping the controller alive until end runs.
        auto self = shared_from_this();
        RunLoop::main().post([self, o = *outcome] { self->end(o); });
    }
}

void PasskeyController::end(const PasskeyOutcome& outcome) {
    {
        auto& s = st();
        std::lock_guard<std::mutex> hold(s.lock);
        // Both a responder outcome and endLive may reach the same controller; only the first end
        // counts.
        if (ended_) return;
        ended_ = true;
        std::erase_if(s.live, [this](const std::weak_ptr<PasskeyController>& w) {
            const auto p = w.lock();
            // Also prunes expired entries while removing this one.
            return !p || p.get() == this;
        });
    }
    if (delegate) delegate(outcome);
}

void PasskeyController::Script::setResponder(std::function<std::optional<PasskeyOutcome>(const Call&)> responder) {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    s.responder = std::move(responder);
}

bool PasskeyController::Script::endLive(const PasskeyOutcome& outcome) {
    std::shared_ptr<PasskeyController> live;
    {
        auto& s = st();
        std::lock_guard<std::mutex> hold(s.lock);
        // Scans from the newest entry, popping expired ones until a live controller is found.
        while (!s.live.empty() && !live) {
            live = s.live.back().lock();
            if (!live) s.live.pop_back();
        }
    }
    if (!live) return false;
    // Posted rather than called, so the delegate always runs on the main loop.
    RunLoop::main().post([live, outcome] { live->end(outcome); });
    return true;
}

std::vector<PasskeyController::Call> PasskeyController::Script::calls() {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.calls;
}

void PasskeyController::Script::reset() {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    s.responder = nullptr;
    s.calls.clear();
    // Controllers already performed are forgotten, so endLive can no longer end them.
    s.live.clear();
}

}  // namespace platform
