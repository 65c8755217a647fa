/*
 * Adds day counts field by field with saturation, and reads and writes them as JSON. from_json
 * goes through count(), so a malformed member reads as 0 instead of throwing.
 */
#include "typing/DayCounts.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

int64_t add(int64_t a, int64_t b) {
    int64_t sum = 0;
    // Overflow happens only when both operands share a sign, so a's sign picks the end of the
    // range. INT64_MAX + 1 gives INT64_MAX, and INT64_MIN + (-1) gives INT64_MIN.
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

int64_t count(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return 0;
    // An unsigned value above INT64_MAX, such as 2^63, reads as 0 rather than wrapping negative.
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return 0;
    return it->get<int64_t>();
}

}  // namespace

DayCounts operator+(const DayCounts& a, const DayCounts& b) {
    return {add(a.words, b.words), add(a.repairs, b.repairs), add(a.autoMade, b.autoMade),
            add(a.autoUndone, b.autoUndone), add(a.backspaces, b.backspaces)};
}

void to_json(nlohmann::json& j, const DayCounts& c) {
    j = nlohmann::json{{"words", c.words},
                       {"repairs", c.repairs},
                       {"autoMade", c.autoMade},
                       {"autoUndone", c.autoUndone},
                       {"backspaces", c.backspaces}};
}

void from_json(const nlohmann::json& j, DayCounts& c) {
    if (!j.is_object()) throw std::invalid_argument("DayCounts: not an object");
    c = {count(j, "words"), count(j, "repairs"), count(j, "autoMade"), count(j, "autoUndone"), count(j, "backspaces")};
}

}  // namespace murmelo
