/*
 * Keeps observers in an ordered map keyed by tokens that grow from 1, so delivery follows
 * registration order. post copies the matching entries under the lock and calls them after
 * releasing it, letting handlers add or remove observers or post again. Before each call the token
 * is checked again, so an observer removed meanwhile is skipped; an observer added during a post
 * waits for the next one. Main-loop observers are checked once more when their queued task runs.
 */
#include "platform/NotificationCenter.h"

#include "platform/RunLoop.h"

#include <vector>

namespace platform {

std::optional<std::string> Notification::objectText() const {
    if (const auto* s = std::any_cast<std::string>(&object)) return *s;
    // A null char pointer yields an empty string rather than nothing.
    if (const auto* c = std::any_cast<const char*>(&object)) return std::string(*c ? *c : "");
    return std::nullopt;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* c = new NotificationCenter();
    return *c;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Handler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    observers_[next_] = Entry{name, std::move(handler), false};
    return next_++;
}

NotificationCenter::Token NotificationCenter::addObserverOnMain(const std::string& name, Handler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    observers_[next_] = Entry{name, std::move(handler), true};
    return next_++;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> g(mutex_);
    observers_.erase(token);
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    // An empty name counts all observers, including those of other names.
    if (name.empty()) return observers_.size();
    size_t n = 0;
    for (auto& [t, e] : observers_)
        if (e.name == name) ++n;
    return n;
}

void NotificationCenter::post(const std::string& name, std::any object, nlohmann::json userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::pair<Token, Entry>> targets;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& [t, e] : observers_)
            if (e.name.empty() || e.name == n.name) targets.emplace_back(t, e);
    }
    for (auto& target : targets) {
        const Token token = target.first;
        const Entry& e = target.second;
        {
            // An observer removed by an earlier one in this same post is not called.
            std::lock_guard<std::mutex> g(mutex_);
            if (!observers_.count(token)) continue;
        }
        if (e.onMain) {
            // The handler and the notification are copied into the task, so the posted entry and
            // caller's object need not outlive the post.
            RunLoop::main().post([this, token, handler = e.handler, n] {
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    if (!observers_.count(token)) return;
                }
                handler(n);
            });
        } else {
            e.handler(n);
        }
    }
}

}  // namespace platform
