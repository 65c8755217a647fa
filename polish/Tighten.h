#pragma once
// Tighten: the offer, after a Light place kept the person's words nearly as spoken, to rewrite a long
// ramble or a take with a spoken take-back more tightly, and the run that asks for the tighter text.
// The answer counts only when it has fewer words than were said and passes the full check; anything
// else leaves the delivered words as they are.
#include "core/RawText.h"
#include "format/CleanupLevel.h"
#include "polish/PolishLevel.h"
#include "polish/PolishServe.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class Tighten {
public:
    // Why the offer was made: a ramble of `longWords` words or more ("long"), or a take-back ("corrected").
    enum class Why { longTake, corrected };

    static constexpr int longWords = 150;
    // The nine take-back phrases, lower-case words, in the order they are tried.
    static const std::vector<std::vector<std::string>>& takeBacks();

    // True when a take-back phrase occurs in `words` (lower-cased, as `Tidy::words` gives them) as
    // consecutive words, in order.
    static bool corrected(const std::vector<std::string>& words);
    // Whether to offer, and why: only at a Light landing place, at the polished cleanup level, with
    // somebody to serve it, for at least `PolishServe::minWords` words; a take-back wins over length.
    static std::optional<Why> why(const std::string& said, PolishLevel landing, CleanupLevel level,
                                  PolishServe::Route route);
    // The tighter text, or nothing. Asks at the medium level's limit for the take's length, through the
    // AI plans (`ask`, empty for the real service) or the own-key rewrite. Blocking, from a worker.
    static std::optional<std::string> run(const std::string& said, const std::vector<std::string>& vocabulary,
                                          PolishServe::Route route, const PolishServe::Ask& ask = {});

    // Prints the PASS line, or a "FAIL tighten: <check>" line per failed check; true when none failed.
    static bool selftest();
};

template <>
struct RawWords<Tighten::Why> {
    static constexpr std::pair<Tighten::Why, std::string_view> table[] = {
        {Tighten::Why::longTake, "long"},
        {Tighten::Why::corrected, "corrected"},
    };
};
// Exactly "long" or "corrected"; any other word gives nothing.
inline std::optional<Tighten::Why> tightenWhyFromRaw(std::string_view word) { return enumFromRaw<Tighten::Why>(word); }

// A pending offer, packed at delivery for the run the person may ask for later.
struct TightenJob {
    Tighten::Why why = Tighten::Why::longTake;
    std::vector<std::string> vocabulary;  // the dictionary words the run passes to the guard
    std::optional<std::string> target;    // the app that got the dictation; run only while it is in front
    std::function<std::string(const std::string&)> format;  // puts the tighter text into delivered form
};

}  // namespace murmelo
