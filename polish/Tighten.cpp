/*
 * Decides whether to offer a tighter rewrite of a dictated take, and fetches that rewrite when
 * asked. `why` filters by landing place, cleanup level, route and word count, then prefers a
 * take-back phrase over plain length. `run` asks through the chosen route at the medium level's
 * limit for the take's length. It keeps the answer only when the answer has fewer words than were
 * said. Both split the text with `Tidy::words`, so phrases are compared against lower-case words
 * with straight apostrophes.
 */
#include "polish/Tighten.h"

#include "polish/Tidy.h"

namespace murmelo {

const std::vector<std::vector<std::string>>& Tighten::takeBacks() {
    static const std::vector<std::vector<std::string>> phrases = {
        {"i", "mean"},     {"meant", "was"},    {"scratch", "that"}, {"strike", "that"},        {"no", "wait"},
        {"wait", "no"},    {"actually", "no"},  {"or", "rather"},    {"let", "me", "rephrase"},
    };
    return phrases;
}

// Tries every phrase at every starting word and returns on the first match. For example, "send it
// monday i mean tuesday" matches {"i", "mean"} at index 3.
bool Tighten::corrected(const std::vector<std::string>& words) {
    for (const auto& phrase : takeBacks()) {
        if (phrase.size() > words.size()) continue;
        for (size_t i = 0; i + phrase.size() <= words.size(); ++i) {
            bool match = true;
            for (size_t k = 0; k < phrase.size() && match; ++k) match = words[i + k] == phrase[k];
            if (match) return true;
        }
    }
    return false;
}

std::optional<Tighten::Why> Tighten::why(const std::string& said, PolishLevel landing, CleanupLevel level,
                                         PolishServe::Route route) {
    // Every-word places keep every word, and Full places are already tight.
    if (landing != PolishLevel::light) return std::nullopt;
    if (level != CleanupLevel::polished) return std::nullopt;
    if (route == PolishServe::Route::none) return std::nullopt;
    const auto words = Tidy::words(said);
    // A take under `minWords` words is never offered, even when it contains a take-back.
    if (static_cast<int>(words.size()) < PolishServe::minWords) return std::nullopt;
    if (corrected(words)) return Why::corrected;
    // With `longWords` at 150, a take of 149 words gives nothing and one of 150 gives `longTake`.
    if (static_cast<int>(words.size()) >= longWords) return Why::longTake;
    return std::nullopt;
}

std::optional<std::string> Tighten::run(const std::string& said, const std::vector<std::string>& vocabulary,
                                        PolishServe::Route route, const PolishServe::Ask& ask) {
    // The same word count sets the size limit and is the bar the answer must come in under.
    const size_t n = Tidy::words(said).size();
    const double limit = PolishServe::limit(CleanupLevel::medium, static_cast<int>(n));
    std::optional<std::string> text;
    switch (route) {
        case PolishServe::Route::none: return std::nullopt;
        case PolishServe::Route::seats: {
            // Asked at the full level, so the answer also passes the full check.
            const auto outcome = PolishServe::seats(said, CleanupLevel::medium, vocabulary, limit, ask);
            // An outcome of any other kind, refused or failed, gives nothing.
            if (outcome.kind != PolishServe::Outcome::Kind::applied) return std::nullopt;
            text = outcome.text;
            break;
        }
        case PolishServe::Route::key: text = PolishServe::rewrite(said, vocabulary, limit); break;
    }
    // No fewer words is not a tighten.
    if (!text || Tidy::words(*text).size() >= n) return std::nullopt;
    return text;
}

}  // namespace murmelo
