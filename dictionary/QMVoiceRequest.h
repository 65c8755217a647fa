// The body of one hearing request to the maker's hearing server, as the shared voice engine writes it.
#pragma once

#include "dictionary/QMVoiceDictionary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo::QMVoiceRequest {

using Reporter = std::function<void(const std::string& name, bool passed)>;

// The optional arguments of a body, named as the fields they fill (each empty unless given).
struct BodyOptions {
    std::optional<bool> polish{};
    std::optional<std::string> style{};
    std::optional<std::string> take{};
    std::optional<bool> keep{};
    std::optional<std::string> platform{};
    std::optional<std::string> device{};
    std::optional<int64_t> epoch{};
    std::optional<std::string> hearing{};
    std::optional<bool> background{};
    std::optional<std::vector<QMVoiceDictionary::Correction>> spellings{};
};

struct Body {
    // The fields in their order; each JSON key is the field's name. The first six are always sent; an
    // optional one only while it is set (never as null), even when it is false, empty or zero.
    std::string task = "dictation";
    std::string text;
    std::string audio;  // standard base64 with padding, no line breaks
    std::string audio_type;
    std::vector<std::string> vocabulary;
    std::string client;
    std::optional<bool> polish;
    std::optional<std::string> style;
    std::optional<std::string> take;
    std::optional<bool> keep;
    std::optional<std::string> platform;
    std::optional<std::string> device;
    std::optional<int64_t> epoch;
    std::optional<std::string> hearing;
    std::optional<bool> background;
    std::optional<std::vector<std::vector<std::string>>> spellings;  // [heard, intended] pairs

    static constexpr std::size_t spellingsLimit = 300;

    using Options = BodyOptions;


    Body() = default;
    // The vocabulary is cut to its first 1000 entries and the spellings to their first 300, in the
    // order given; a correction's case-matching flag is not sent.
    Body(std::string text, std::string_view audio, std::string kind, std::vector<std::string> vocabulary,
         std::string client, Options options = {});

    // The body as one JSON object in UTF-8, or nothing when it cannot be encoded (a text that is not
    // UTF-8).
    std::optional<std::string> json() const;

    bool operator==(const Body&) const = default;
};

// The request checks in their fixed order, each reported once by name.
void checks(const Reporter& report);

// The rule the decoy check guards, replaceable so a test can put the old one back and see the checks
// catch it: whether an optional field that is not set is written (as null).
struct Rules {
    std::function<bool(std::string_view key)> writesUnset;
};
Rules& rules();
Rules standardRules();

}  // namespace murmelo::QMVoiceRequest
