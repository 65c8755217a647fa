#pragma once
// The last 100 improved messages typing assistance offered, newest first, in "suggestions.json"
// under Application Support "Murmelo" (owner-only: they are the person's own messages), so the
// person can page back, copy one later or use it after moving away. Every change is written at once
// and announced. A file that cannot be read starts an empty history, and is copied aside before the
// first save replaces it. Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

struct SuggestionEntry {
    std::string id;  // upper-case UUID
    double at = 0;   // seconds since 1970
    std::string app;
    std::string seat;
    std::string original;
    std::string improved;
    std::string field;  // key of the field the text came from, or empty
    bool used = false;

    // A new entry with a fresh id unless one is given.
    static SuggestionEntry make(double at, std::string app, std::string seat, std::string original, std::string improved,
                                std::string field, bool used = false, std::optional<std::string> id = std::nullopt);
    bool operator==(const SuggestionEntry&) const = default;
};

class SuggestionHistory {
public:
    static constexpr size_t keep = 100;
    static constexpr const char* changed = "MurmeloSuggestionHistoryChanged";

    // The instance for the default location, loaded at first use.
    static SuggestionHistory& shared();
    static std::string defaultURL();  // creates the folder when missing
    // Loads the file at once (the default location when none is given).
    explicit SuggestionHistory(std::optional<std::string> url = std::nullopt);

    const std::vector<SuggestionEntry>& entries() const { return entries_; }
    const std::string& url() const { return url_; }

    // Keeps a new suggestion at the front (an older copy of the same original and improved text goes),
    // at most 100, and saves. Answers the same entry.
    SuggestionEntry add(SuggestionEntry entry);
    // Marks the first entry with this id as used and saves; an unknown id changes nothing.
    void markUsed(const std::string& id);
    // Writes the file owner-only and posts `changed`, whether or not the write worked.
    void save();

    // "11:31am", "Yesterday 3pm", "Mar 4, 9:15am": the label of a suggestion's time, in the local zone.
    static std::string when(double date, double now);

    // The file's text and back: an array of entries; none unless every entry holds all eight keys
    // of the right kinds (a UUID, an ISO 8601 date).
    static std::string encode(const std::vector<SuggestionEntry>& entries);
    static std::optional<std::vector<SuggestionEntry>> decode(std::string_view text);

    // Prints a FAIL line per failed case and one PASS or FAIL line; works on a scratch file.
    static bool selftest();

private:
    std::string url_;
    std::vector<SuggestionEntry> entries_;
    bool setAside_ = false;  // the file on disk did not load: copy it aside before it is replaced
};

}  // namespace murmelo
