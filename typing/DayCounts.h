#pragma once
// The typing counts of one day, as the maker's AI-plans server reads them inside a request's
// "counters" object. Nothing on this Mac fills it yet; the record belongs to the wire format.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace murmelo {

struct DayCounts {
    int64_t words = 0;
    int64_t repairs = 0;
    int64_t autoMade = 0;
    int64_t autoUndone = 0;
    int64_t backspaces = 0;

    bool operator==(const DayCounts&) const = default;
};

// Field by field. A sum beyond the 64-bit range stops at the range's end instead of wrapping, so a
// runaway count never turns negative.
DayCounts operator+(const DayCounts& a, const DayCounts& b);

// Writes all five members, zeros included, under their own camel-case names.
void to_json(nlohmann::json& j, const DayCounts& counts);
// The value must be an object (else `std::invalid_argument`); a member that is missing, null or not an
// integer reads as 0.
void from_json(const nlohmann::json& j, DayCounts& counts);

}  // namespace murmelo
