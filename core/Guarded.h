#pragma once
// A value one thread sets while another reads it: the settings a caller hands an object that does its
// work off the main thread (a reload may change them mid-take). Each set and each read is whole; a
// reader gets its own copy, so a later set never changes what it is working with.
#include <mutex>
#include <utility>

namespace murmelo {

template <class T>
class Guarded {
public:
    Guarded() = default;
    Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Guarded& operator=(T value) {
        std::lock_guard<std::mutex> hold(lock_);
        value_ = std::move(value);
        return *this;
    }
    T get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return value_;
    }
    operator T() const { return get(); }

private:
    mutable std::mutex lock_;
    T value_{};
};

}  // namespace murmelo
