#pragma once
// In-process notifications: a name, an optional object, and user info as JSON. Observers run
// synchronously on the posting thread, or on the main loop when registered that way.
#include <nlohmann/json.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    std::any object;              // empty, std::string, bool, double, or a pointer to a platform object
    nlohmann::json userInfo;      // null when none
    // The object as text, when it is text.
    std::optional<std::string> objectText() const;
    template <class T>
    T objectAs() const {
        const T* p = std::any_cast<T>(&object);
        return p ? *p : T{};
    }
};

class NotificationCenter {
public:
    using Token = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification.
    Token addObserver(const std::string& name, Handler handler);
    // Delivered later on the main loop instead of on the posting thread.
    Token addObserverOnMain(const std::string& name, Handler handler);
    void removeObserver(Token token);
    size_t observerCount(const std::string& name = {}) const;

    void post(const std::string& name, std::any object = {}, nlohmann::json userInfo = nullptr);
    void post(const Notification& n);

private:
    struct Entry {
        std::string name;
        Handler handler;
        bool onMain;
    };
    mutable std::mutex mutex_;
    std::map<Token, Entry> observers_;
    Token next_ = 1;
};

}  // namespace platform
