#pragma once
// One correction of a typed word, as the maker's AI-plans server reads it inside a request's "fixes"
// and "prefer" lists. Nothing on this Mac fills those lists yet; the record belongs to the wire format.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace murmelo {

struct TypedFix {
    std::string typed;  // the word as the keys typed it
    std::string meant;  // the fixed form
    std::string kind;   // chosen by the producer
    bool partial = false;  // fixed before the typed word was finished
    int64_t at = 0;        // chosen by the producer

    // Texts compare by canonical equivalence ("é" precomposed equals e + U+0301).
    bool operator==(const TypedFix& other) const;
};

// Writes all five members under their own names.
void to_json(nlohmann::json& j, const TypedFix& fix);
// All five members required with their JSON types; a missing, null or mistyped member throws
// `std::invalid_argument` naming it, and nothing is read.
void from_json(const nlohmann::json& j, TypedFix& fix);

}  // namespace murmelo
