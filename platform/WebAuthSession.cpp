/*
 * Simulates the web authentication sheet. start records a Call, registers the session as live, and
 * may post an ending that the scripted responder chooses to the main run loop. end runs once per
 * started session: it removes the session from the live list and turns the Ending into the
 * completion's URL-or-error pair. All sessions share one State behind its lock, which the Script
 * calls use to set the responder, force a failed start, end the newest live sheet and read the
 * record.
 */
#include "platform/WebAuthSession.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

struct State {
    std::mutex lock;
    std::function<std::optional<WebAuthSession::Ending>(const WebAuthSession::Call&)> responder;
    bool failNext = false;
    std::vector<WebAuthSession::Call> calls;
    std::vector<std::weak_ptr<WebAuthSession>> live;  // sheets up now, oldest first
};
State& st() {
    // Heap-allocated and never deleted, so the State is never destroyed at exit while sessions or
    // posted tasks may still reach it.
    static State* s = new State;
    return *s;
}

}  // namespace

std::shared_ptr<WebAuthSession> WebAuthSession::make(std::string url, std::string callbackScheme,
                                                     Completion completion) {
    // Owned by a shared_ptr from the start, so shared_from_this and weak_from_this in start,
    // cancel and endLive have an owner; on a session without one, shared_from_this throws
    // bad_weak_ptr.
    return std::shared_ptr<WebAuthSession>(
        new WebAuthSession(std::move(url), std::move(callbackScheme), std::move(completion)));
}

WebAuthSession::WebAuthSession(std::string url, std::string callbackScheme, Completion completion)
    : url_(std::move(url)), callbackScheme_(std::move(callbackScheme)), completion_(std::move(completion)) {}

bool WebAuthSession::start() {
    // The call is recorded whether or not start succeeds; `started` stays false for a refused
    // start.
    Call call{url_, callbackScheme_, prefersEphemeralWebBrowserSession, presentationAnchor, false};
    std::function<std::optional<Ending>(const Call&)> responder;
    {
        auto& s = st();
        std::lock_guard<std::mutex> hold(s.lock);
        // A second start on the same session, or a scripted failure, is refused. The failure flag
        // is consumed by the next start either way, even when the repeat was what refused it.
        if (started_ || s.failNext) {
            s.failNext = false;
            s.calls.push_back(call);
            return false;
        }
        started_ = true;
        call.started = true;
        s.calls.push_back(call);
        s.live.push_back(weak_from_this());
        // The responder is copied and run outside the lock, so it may call Script functions
        // without deadlocking.
        responder = s.responder;
    }
    if (responder) {
        // When the responder answers nullopt, the sheet stays up until cancel or endLive ends it.
        if (const auto ending = responder(call)) {
            // The sheet ends after the caller's start returned, as the system's does.
            auto self = shared_from_this();
            RunLoop::main().post([self, e = *ending] { self->end(e); });
        }
    }
    return true;
}

void WebAuthSession::cancel() {
    auto self = shared_from_this();
    // Posted rather than run, so the completion comes later on the main loop; when the task runs,
    // a session that was never started or has already ended is left unchanged.
    RunLoop::main().post([self] { self->end(Ending::cancelled()); });
}

void WebAuthSession::end(const Ending& ending) {
    {
        auto& s = st();
        std::lock_guard<std::mutex> hold(s.lock);
        // Guards against a second ending: cancel after a scripted ending, or endLive twice,
        // reaches the completion only once.
        if (!started_ || ended_) return;
        ended_ = true;
        // This also prunes entries whose sessions no longer exist.
        s.live.erase(std::remove_if(s.live.begin(), s.live.end(),
                                    [this](const std::weak_ptr<WebAuthSession>& w) {
                                        const auto p = w.lock();
                                        return !p || p.get() == this;
                                    }),
                     s.live.end());
    }
    // The member is emptied before the call, so the completion can run at most once.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    switch (ending.kind) {
    case Ending::Kind::url: completion(ending.url, std::nullopt); break;
    // A cancel reports the fixed canceledLogin code and description under errorDomain.
    case Ending::Kind::cancel: completion(std::nullopt, WebAuthError{errorDomain, canceledLogin, canceledDescription}); break;
    case Ending::Kind::error: completion(std::nullopt, WebAuthError{errorDomain, ending.code, ending.description}); break;
    // The completion gets neither a URL nor an error.
    case Ending::Kind::nothing: completion(std::nullopt, std::nullopt); break;
    }
}

void WebAuthSession::Script::setResponder(std::function<std::optional<Ending>(const Call&)> responder) {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    s.responder = std::move(responder);
}

void WebAuthSession::Script::failNextStart() {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    s.failNext = true;
}

bool WebAuthSession::Script::endLive(const Ending& ending) {
    std::shared_ptr<WebAuthSession> sheet;
    {
        auto& s = st();
        std::lock_guard<std::mutex> hold(s.lock);
        // Takes the newest sheet still alive and pops expired entries off the back; older sheets
        // stay live.
        while (!s.live.empty() && !sheet) {
            sheet = s.live.back().lock();
            if (!sheet) s.live.pop_back();
        }
    }
    if (!sheet) return false;
    // The captured shared_ptr keeps the sheet alive until the posted end runs.
    RunLoop::main().post([sheet, ending] { sheet->end(ending); });
    return true;
}

std::vector<WebAuthSession::Call> WebAuthSession::Script::calls() {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.calls;
}

size_t WebAuthSession::Script::liveCount() {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    // Expired entries can remain in the list, so only the live ones are counted.
    return static_cast<size_t>(std::count_if(s.live.begin(), s.live.end(), [](const auto& w) { return !w.expired(); }));
}

void WebAuthSession::Script::reset() {
    auto& s = st();
    std::lock_guard<std::mutex> hold(s.lock);
    s.responder = nullptr;
    s.failNext = false;
    s.calls.clear();
    // Live sessions are forgotten, not ended, so endLive can no longer reach them, though their
    // own cancel still ends them.
    s.live.clear();
}

}  // namespace platform
