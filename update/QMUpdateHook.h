#pragma once
// One hook of the self-updater: a function value that several parties may set from any thread, with
// a default it can be put back to. Reading takes a copy under the hook's own lock, so a call never
// runs while the lock is held and a hook may set another (or itself) from inside its call. Parties
// that chain keep `get()` and call it first, then do their own work.
#include <functional>
#include <mutex>
#include <utility>

namespace murmelo {

template <class Signature>
class QMUpdateHook;

template <class R, class... Args>
class QMUpdateHook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    // `onSet` runs after every `set` (not after `reset`): the updater notes who declared what.
    explicit QMUpdateHook(Function fallback = {}, std::function<void()> onSet = {})
        : fallback_(fallback), current_(std::move(fallback)), onSet_(std::move(onSet)) {}
    QMUpdateHook(const QMUpdateHook&) = delete;
    QMUpdateHook& operator=(const QMUpdateHook&) = delete;

    Function get() const {
        std::lock_guard<std::mutex> held(lock_);
        return current_;
    }
    void set(Function f) {
        {
            std::lock_guard<std::mutex> held(lock_);
            current_ = std::move(f);
            touched_ = true;
        }
        if (onSet_) onSet_();
    }
    // Back to the default the hook started with.
    void reset() {
        std::lock_guard<std::mutex> held(lock_);
        current_ = fallback_;
        touched_ = false;
    }
    // True once `set` has run since the start or the last `reset`.
    bool isSet() const {
        std::lock_guard<std::mutex> held(lock_);
        return touched_;
    }
    // Calls the hook; an empty hook (one whose default is none) answers R's empty value.
    R operator()(Args... args) const {
        const Function f = get();
        if (!f) return R();
        return f(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex lock_;
    const Function fallback_;
    Function current_;
    std::function<void()> onSet_;
    bool touched_ = false;
};

}  // namespace murmelo
