/*
 * Converts history rows to and from JSON. toJson writes the required fields and only the optional
 * fields that are set, and encodeLine dumps that object as one compact line. decodeLine parses a
 * line and hands it to fromJson, which refuses the row when a required field is missing or of the
 * wrong kind, when a number is negative or not finite, or when an optional field is present with
 * the wrong kind. receipt builds the display line from heardBy, onMac and readyIn.
 */
#include "core/TranscriptEntry.h"
#include "core/NumberText.h"

#include <cmath>
#include <limits>
#include "platform/JsonText.h"

#include <charconv>

namespace murmelo {
namespace {

using nlohmann::json;

// Unset optionals are left out entirely rather than written as null, which keeps lines short and
// matches what readText treats as absent.
template <class T>
void putIf(json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}

// An optional text field: absent or null gives nothing; another kind makes the row unreadable.
bool readText(const json& j, const char* key, std::optional<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

// A row kept without a hearer has no receipt. A row with a hearer but no onMac counts as heard on
// this Mac, so heardBy "X", no onMac and no readyIn gives "X · this Mac".
std::optional<std::string> TranscriptEntry::receipt() const {
    if (!heardBy) return std::nullopt;
    static const std::string dot = " \u00B7 ";
    std::string line = *heardBy + dot + (onMac.value_or(true) ? "this Mac" : "cloud");
    if (readyIn) {
        // One decimal with a point, whatever the process locale says, however large.
        line += dot + "ready in " + NumberText::fixed(*readyIn, 1) + " s";
    }
    return line;
}

json TranscriptEntry::toJson() const {
    json j = json::object();
    j["t"] = t;
    j["text"] = text;
    putIf(j, "app", app);
    j["seconds"] = seconds;
    j["words"] = words;
    j["delivered"] = delivered;
    putIf(j, "raw", raw);
    putIf(j, "edited", edited);
    putIf(j, "editedBy", editedBy);
    putIf(j, "source", source);
    putIf(j, "heardBy", heardBy);
    putIf(j, "onMac", onMac);
    putIf(j, "readyIn", readyIn);
    putIf(j, "audio", audio);
    return j;
}

std::optional<TranscriptEntry> TranscriptEntry::fromJson(const json& j) {
    if (!j.is_object()) return std::nullopt;
    auto t = j.find("t"), text = j.find("text"), seconds = j.find("seconds"), words = j.find("words"),
         delivered = j.find("delivered");
    // Any of the five required fields missing or of the wrong kind refuses the whole row;
    // "seconds" may be an integer or a float in the JSON.
    if (t == j.end() || !t->is_string() || text == j.end() || !text->is_string() || seconds == j.end() ||
        !seconds->is_number() || words == j.end() || !words->is_number_integer() || delivered == j.end() ||
        !delivered->is_boolean())
        return std::nullopt;
    TranscriptEntry e;
    e.t = t->get<std::string>();
    e.text = text->get<std::string>();
    e.seconds = seconds->get<double>();
    // Negative or out-of-range numbers were never written by this app: the row is unreadable.
    if (words->is_number_unsigned() && words->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::nullopt;
    // Only values that fit in int64_t reach this read; a negative integer still gets through here
    // and is refused on the next line.
    e.words = words->get<int64_t>();
    if (e.words < 0 || !std::isfinite(e.seconds) || e.seconds < 0) return std::nullopt;
    e.delivered = delivered->get<bool>();
    // One optional text of the wrong kind makes the whole row unreadable rather than only losing
    // that field.
    if (!readText(j, "app", e.app) || !readText(j, "raw", e.raw) || !readText(j, "edited", e.edited) ||
        !readText(j, "editedBy", e.editedBy) || !readText(j, "source", e.source) ||
        !readText(j, "heardBy", e.heardBy) || !readText(j, "audio", e.audio))
        return std::nullopt;
    // onMac is checked like the texts: null or absent leaves it unset, anything but a boolean
    // refuses the row.
    if (auto it = j.find("onMac"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        e.onMac = it->get<bool>();
    }
    // readyIn follows the same rule as seconds: it must be finite and not negative.
    if (auto it = j.find("readyIn"); it != j.end() && !it->is_null()) {
        if (!it->is_number()) return std::nullopt;
        e.readyIn = it->get<double>();
        if (!std::isfinite(*e.readyIn) || *e.readyIn < 0) return std::nullopt;
    }
    return e;
}

std::optional<std::string> TranscriptEntry::encodeLine() const {
    // dump throws a json exception on a string that is not valid UTF-8; the catch turns that into
    // no line instead of letting it escape to the caller.
    try {
        return toJson().dump();  // strict: text that is not UTF-8 cannot be encoded
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Text that does not parse comes back as the discarded value and gives nothing; parsed JSON still
// has to pass every fromJson check.
std::optional<TranscriptEntry> TranscriptEntry::decodeLine(std::string_view line) {
    auto j = platform::JsonText::parse(line);
    if (j.is_discarded()) return std::nullopt;
    return fromJson(j);
}

}  // namespace murmelo
