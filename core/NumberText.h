#pragma once
// Small number helpers for values that come back from the person's files: counts that must not wrap
// when a stored value is already near the largest integer, and decimals printed with a point whatever
// the locale, however large the value.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace murmelo::NumberText {

// a + b, held at the largest or smallest 64-bit integer instead of wrapping.
inline int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

// `value` with exactly `decimals` digits after a point (C locale); a value of any size prints in
// full, and NaN and infinities as "nan", "inf" and "-inf".
std::string fixed(double value, int decimals);

// A double as the shortest text that reads back to it, always with a decimal point: 5.0, 2.5, 0.1.
std::string shortestDecimal(double value);

// A C printf format applied to `args` (figures of the reports a person reads), never cut.
template <class... A>
std::string printed(const char* format, A... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return {};
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(size_t(n));
    return out;
}

}  // namespace murmelo::NumberText
