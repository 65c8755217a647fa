#pragma once
// One row of the dictation history and the hearing receipt a writer hands over with it. A row is
// one compact JSON object on one line of "history.jsonl"; optional fields are written only when set.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

// Who heard a take, on this Mac or not, and how fast the words were ready after key-up.
struct HeardReceipt {
    std::string by;
    bool onMac = true;
    std::optional<double> readyIn;
};

struct TranscriptEntry {
    std::string t;     // when the row was kept, as Transcript::key gives it
    std::string text;  // the words delivered (or that would have been), trimmed
    std::optional<std::string> app;
    double seconds = 0;
    int64_t words = 0;
    bool delivered = false;
    std::optional<std::string> raw;
    std::optional<std::string> edited;
    std::optional<std::string> editedBy;
    std::optional<std::string> source;
    std::optional<std::string> heardBy;
    std::optional<bool> onMac;
    std::optional<double> readyIn;
    std::optional<std::string> audio;

    // The words as they were heard: raw when present, else text.
    const std::string& original() const { return raw ? *raw : text; }
    bool hasDistinctOriginal() const { return raw && *raw != text; }
    bool hasEdit() const { return edited && !edited->empty(); }
    // "<hearer> · cloud|this Mac[ · ready in 0.6 s]", or nothing for rows without a hearer.
    std::optional<std::string> receipt() const;

    nlohmann::json toJson() const;
    // Nothing unless t and text are texts, seconds a number, words an integer and delivered a boolean.
    static std::optional<TranscriptEntry> fromJson(const nlohmann::json& j);
    // One line of the file (compact JSON, no line feed); nothing when it cannot be encoded.
    std::optional<std::string> encodeLine() const;
    static std::optional<TranscriptEntry> decodeLine(std::string_view line);
};

}  // namespace murmelo
