/*
 * Simulates the notification centre with one static State guarded by its mutex and a serial queue
 * that stands for the centre's thread. Settings and authorization answers are computed under the
 * lock and then posted to that queue, so completions never run on the caller's thread or while the
 * lock is held. The Script calls change the answers, inject clicks and presentations on the queue,
 * and drain waits for it. Most centre calls also append a line to the log that tests read.
 */
#include "platform/UserNotifications.h"

#include "platform/SerialQueue.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

struct State {
    std::mutex mutex;
    UserNotifications::AuthorizationStatus status = UserNotifications::AuthorizationStatus::notDetermined;
    bool grantAnswer = true;
    bool holdSettings = false;
    std::vector<UserNotifications::Request> delivered;
    UserNotifications::Delegate* delegate = nullptr;
    // Counts the click completions the delegate has called, summed over all clicks.
    int completions = 0;
    std::vector<std::string> log;
};

State& state() {
    static State s;
    return s;
}

// The centre's own thread: every answer and every click arrives here, never on the caller's thread.
SerialQueue& centreQueue() {
    static SerialQueue q("platform.user-notifications");
    return q;
}

void note(State& s, std::string line) { s.log.push_back(std::move(line)); }

}  // namespace

UserNotifications& UserNotifications::current() {
    static UserNotifications centre;
    return centre;
}

void UserNotifications::getNotificationSettings(std::function<void(Settings)> completion) {
    auto& s = state();
    Settings settings;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        note(s, "settings");
        // Returning before posting means the completion is dropped and never called; this is how a
        // settings request that never answers is scripted. The call is still logged.
        if (s.holdSettings) return;  // the answer never comes
        settings.authorizationStatus = s.status;
    }
    centreQueue().async([completion = std::move(completion), settings] {
        if (completion) completion(settings);
    });
}

void UserNotifications::requestAuthorization(unsigned options, std::function<void(bool)> completion) {
    auto& s = state();
    bool granted = false;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        note(s, "requestAuthorization " + std::to_string(options));
        // The person is asked only once; later requests answer what was decided then.
        if (s.status == AuthorizationStatus::notDetermined)
            s.status = s.grantAnswer ? ((options & provisional) ? AuthorizationStatus::provisional
                                                                : AuthorizationStatus::authorized)
                                     : AuthorizationStatus::denied;
        // Authorized, provisional and any status set through setStatus, such as ephemeral, answer
        // true; only denied answers false.
        granted = s.status != AuthorizationStatus::denied;
    }
    // The completion is moved into the task; a null completion is allowed and is simply skipped.
    centreQueue().async([completion = std::move(completion), granted] {
        if (completion) completion(granted);
    });
}

void UserNotifications::add(const Request& request) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    note(s, "add " + request.identifier);
    // The old entry is removed before the new one is appended, so a replaced request moves to the
    // end of the delivered list.
    std::erase_if(s.delivered, [&](const Request& r) { return r.identifier == request.identifier; });
    s.delivered.push_back(request);
}

std::vector<UserNotifications::Request> UserNotifications::deliveredNotifications() const {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.delivered;
}

void UserNotifications::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    std::string joined;
    // ["a","b"] logs "remove a,b", and an empty list logs "remove ". Ids that are not delivered
    // are ignored by the erase.
    for (const auto& id : identifiers) joined += (joined.empty() ? "" : ",") + id;
    note(s, "remove " + joined);
    std::erase_if(s.delivered, [&](const Request& r) {
        return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
    });
}

UserNotifications::Delegate* UserNotifications::delegate() const {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.delegate;
}

void UserNotifications::setDelegate(Delegate* delegate) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    note(s, "setDelegate");
    s.delegate = delegate;
}

void UserNotifications::Script::reset() {
    // Drains first so that clicks and completions already queued finish before the counts and the
    // log are cleared, instead of landing in the next test.
    drain();
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.status = AuthorizationStatus::notDetermined;
    s.grantAnswer = true;
    s.holdSettings = false;
    s.delivered.clear();
    s.delegate = nullptr;
    s.completions = 0;
    s.log.clear();
}

void UserNotifications::Script::setStatus(AuthorizationStatus status) {
    std::lock_guard<std::mutex> g(state().mutex);
    state().status = status;
}

void UserNotifications::Script::setAuthorizationAnswer(bool granted) {
    std::lock_guard<std::mutex> g(state().mutex);
    state().grantAnswer = granted;
}

void UserNotifications::Script::holdSettingsAnswers(bool hold) {
    std::lock_guard<std::mutex> g(state().mutex);
    state().holdSettings = hold;
}

bool UserNotifications::Script::click(const std::string& identifier) {
    // The delegate is read before this function takes the lock, because delegate() locks the same
    // mutex.
    Delegate* d = current().delegate();
    if (!d) return false;
    Response response;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        // An id that was not delivered still gets a response that carries only that id; a
        // delivered one's full request, with title and userInfo, replaces it.
        response.request.identifier = identifier;
        for (const auto& r : s.delivered)
            if (r.identifier == identifier) response.request = r;
    }
    // The delegate pointer is captured raw, so the delegate must outlive the queued task.
    centreQueue().async([d, response] {
        // Every call of this completion adds one, including repeated calls from the same click.
        d->didReceive(response, [] {
            std::lock_guard<std::mutex> g(state().mutex);
            ++state().completions;
        });
    });
    return true;
}

std::optional<unsigned> UserNotifications::Script::present(const std::string& identifier) {
    Delegate* d = current().delegate();
    if (!d) return std::nullopt;
    // The shared_ptr keeps the answer alive if the delegate stores the completion. sync waits only
    // for willPresent to return, so a delegate that answers inside it yields its options, and one
    // that answers later yields none here.
    auto answer = std::make_shared<std::optional<unsigned>>();
    Request request;
    request.identifier = identifier;
    centreQueue().sync([&] { d->willPresent(request, [answer](unsigned options) { *answer = options; }); });
    return *answer;
}

int UserNotifications::Script::completionsCalled() {
    std::lock_guard<std::mutex> g(state().mutex);
    return state().completions;
}

void UserNotifications::Script::drain() { centreQueue().flush(); }

std::vector<std::string> UserNotifications::Script::log() {
    std::lock_guard<std::mutex> g(state().mutex);
    return state().log;
}

}  // namespace platform
