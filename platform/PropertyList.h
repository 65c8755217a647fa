#pragma once
// Property lists (binary or XML) read with libplist into JSON values: dictionaries, arrays, strings,
// integers, reals and Booleans as themselves; dates as {"$date": seconds since 1970}; data as
// {"$data": base64}; keyed-archive references as {"CF$UID": n}.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace platform::PropertyList {

// Nothing when the bytes are not a property list.
std::optional<nlohmann::json> parse(const std::string& bytes);
// The same reading done in this process, binary lists too: what parse() runs in its child. Only the
// fuzz target calls it, so the fuzzer sees the reader's paths; everything else goes through parse().
std::optional<nlohmann::json> parseInProcess(const std::string& bytes);
// Writes an XML or binary property list from such a JSON value (tests build fixtures with it).
std::string serialize(const nlohmann::json& value, bool binary);

}  // namespace platform::PropertyList
