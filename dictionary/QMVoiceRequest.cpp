/*
 * Builds the JSON body of one hearing request. The constructor base64-encodes the audio, moves the
 * options in, keeps the first seatsLimit vocabulary entries and turns up to spellingsLimit
 * corrections into [heard, intended] pairs. json() writes the six fixed fields, then each optional
 * field only when set, asking the shared rules() whether an unset one is written as null. checks
 * exercises both paths.
 */
#include "dictionary/QMVoiceRequest.h"

#include "dictionary/QMVoiceNames.h"
#include "platform/Crypto.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace murmelo::QMVoiceRequest {

using nlohmann::json;

// The standard rule writes no unset field, so unset optional fields are left out of the body.
Rules standardRules() {
    return {[](std::string_view) { return false; }};
}

// One rule set serves the whole process and is made on first call. Assigning through this
// reference changes how every later body is written.
Rules& rules() {
    static Rules r = standardRules();
    return r;
}

Body::Body(std::string text_, std::string_view audio_, std::string kind, std::vector<std::string> vocabulary_,
           std::string client_, Options o)
    : text(std::move(text_)),
      audio(platform::Crypto::base64(audio_)),
      audio_type(std::move(kind)),
      vocabulary(std::move(vocabulary_)),
      client(std::move(client_)),
      polish(o.polish),
      style(std::move(o.style)),
      take(std::move(o.take)),
      keep(o.keep),
      platform(std::move(o.platform)),
      device(std::move(o.device)),
      epoch(o.epoch),
      hearing(std::move(o.hearing)),
      background(o.background) {
    // resize keeps the first entries in the order given.
    const auto limit = static_cast<std::size_t>(QMVoiceNames::seatsLimit);
    if (vocabulary.size() > limit) vocabulary.resize(limit);
    if (o.spellings) {
        const auto& all = *o.spellings;
        std::vector<std::vector<std::string>> pairs;
        pairs.reserve(std::min(all.size(), spellingsLimit));
        // Only heard and intended are copied. A present but empty list stays present and is sent
        // as an empty array.
        for (std::size_t i = 0; i < all.size() && i < spellingsLimit; ++i) pairs.push_back({all[i].heard, all[i].intended});
        spellings = std::move(pairs);
    }
}

namespace {

// A set value is written whatever it holds, including false, empty or 0. An unset one becomes null
// only when a rule exists and returns true for this key; otherwise it is left out.
template <typename T>
void optionalField(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
    else if (rules().writesUnset && rules().writesUnset(key)) object[key] = nullptr;
}

}  // namespace

std::optional<std::string> Body::json() const {
    nlohmann::json o = nlohmann::json::object();
    o["task"] = task;
    o["text"] = text;
    o["audio"] = audio;
    o["audio_type"] = audio_type;
    o["vocabulary"] = vocabulary;
    o["client"] = client;
    optionalField(o, "polish", polish);
    optionalField(o, "style", style);
    optionalField(o, "take", take);
    optionalField(o, "keep", keep);
    optionalField(o, "platform", platform);
    optionalField(o, "device", device);
    optionalField(o, "epoch", epoch);
    optionalField(o, "hearing", hearing);
    optionalField(o, "background", background);
    if (spellings) o["spellings"] = *spellings;  // present but empty is sent as []
    else optionalField(o, "spellings", std::optional<bool>());
    try {
        return o.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

void checks(const Reporter& report) {
    const Body hi("hi", std::string("\x01\x02", 2), "flac", {"Zanbel"}, "mac", {.hearing = "nemotron"});
    // Parsing without exceptions yields a discarded value on failure, so the tests below see a
    // non-object and fail rather than throw.
    const json sent = json::parse(hi.json().value_or("null"), nullptr, false);
    const bool object = sent.is_object();
    // A missing or non-string field reads as a control-character string that matches no expected
    // value.
    auto textAt = [&](const char* key) {
        return object && sent.contains(key) && sent[key].is_string() ? sent[key].get<std::string>() : std::string("\x01");
    };
    report("request: the fields the service reads",
           object && textAt("task") == "dictation" && textAt("text") == "hi" && textAt("audio") == "AQI=" &&
               textAt("audio_type") == "flac" && sent.contains("vocabulary") &&
               sent["vocabulary"] == json::array({"Zanbel"}) && textAt("client") == "mac" &&
               textAt("hearing") == "nemotron");
    bool unsentAbsent = object;
    for (const char* key : {"polish", "keep", "background", "take", "spellings"})
        if (object && sent.contains(key)) unsentAbsent = false;
    report("request: DECOY a field not set is not sent", unsentAbsent);

    const Body pair("", "", "flac", {}, "mac", {.spellings = std::vector<QMVoiceDictionary::Correction>{{"zan bell", "Zanbel", true}}});
    const json paired = json::parse(pair.json().value_or("null"), nullptr, false);
    report("request: the person's spellings as pairs",
           paired.is_object() && paired.contains("spellings") &&
               paired["spellings"] == json::array({json::array({"zan bell", "Zanbel"})}));
}

}  // namespace murmelo::QMVoiceRequest
