#pragma once
// A call into a service the session does not own (a hook another area sets), answered by `fallback`
// when it throws: a failing service is "no answer", never the end of the take.

namespace murmelo {

template <class F, class R>
R guarded(const F& f, R fallback) {
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

}  // namespace murmelo
