#pragma once
// The tidy guard and the lexical tools every guard shares: word splitting, crude stems, numbers, the
// words a spoken self-correction throws away, capitalised names; and the clean-enough test that
// spares a model tidy. Those functions are pure; the word lists are built once and never change.
// Below them, the own-key tidy pass: a small Anthropic model paid by the person's key, its model
// choice, its cost estimate and the monthly ledger that caps it, and the spellings it is told.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Cancellation.h"

namespace murmelo {

class Tidy {
public:
    using Words = std::vector<std::string>;
    using WordSet = std::unordered_set<std::string>;

    // ---- word lists ----
    static const WordSet& functionWords();                                    // 117
    static const WordSet& negations();                                        // 20
    static const WordSet& spokenFiller();                                     // 7
    static const WordSet& correctionLead();                                   // 6
    static const std::unordered_map<std::string, std::string>& numberWords(); // 18, word -> digits
    static const WordSet& neverNames();                                       // i, i'm, i'd, i'll, i've

    // ---- lexical tools ----
    // Lower-cased words; "." "$" "%" and the apostrophe stay inside a word, so "3.5", "$50", "10%"
    // and "it's" stay whole; full stops and apostrophes are trimmed from the ends.
    static Words words(std::string_view text);
    static std::string stem(const std::string& word);
    static bool isNumber(std::string_view word);
    // Positions of fillers and correction markers ("you know", "i mean", "no wait", ...).
    static std::unordered_set<size_t> correctionWords(const Words& words);
    // The words without fillers, markers and immediate repeats (never collapsing a negation or a
    // number); the input itself when nothing would be left.
    static Words meant(const Words& words);
    // The words (and their stems) a spoken self-correction replaced: a candidate may drop these.
    static WordSet corrected(const Words& words);
    static bool isName(std::string_view term);
    static size_t characterCount(std::string_view text);  // grapheme clusters
    // The lower-cased words of capitalised names inside sentences, in order, repeats kept.
    static Words names(std::string_view text);

    // ---- the guard ----
    // Nothing: the candidate may replace the said text; otherwise one short reason.
    static std::optional<std::string> verdict(std::string_view candidate, std::string_view said,
                                              const std::vector<std::string>& vocabulary);
    static bool keepsCore(std::string_view candidate, std::string_view said,
                          const std::vector<std::string>& vocabulary);

    // ---- the clean-enough test ----
    static constexpr int cleanMaxWords = 25;
    static const WordSet& cleanLeading();                   // 10
    static const WordSet& cleanFiller();                    // 7
    static const std::vector<std::string>& cleanSpoken();   // 38
    static const WordSet& cleanNumberWords();               // 22
    static const WordSet& cleanUnits();                     // 9
    struct CleanCase {
        std::string text;
        bool clean;
    };
    static const std::vector<CleanCase>& cleanCases();      // 14, read by the tidy self-test
    // True only when none of the known signs of untidy speech is present.
    static bool alreadyClean(std::string_view text);

    // The stems of the words that carry content (no function words, numbers, negations, number
    // words or correction leads), order and repeats kept.
    static Words contentStems(const Words& words);

    // ---- the own-key tidy pass ----
    // The system instruction (1040 characters), the lead-in of the spellings paragraph and the closing
    // line of the user message.
    static const std::string& instruction();
    static const std::string& spellingsLead();
    static const std::string& closingLine();
    // The default limit for a dictation of `words` words: min(4 + 0.015 x words, 15) seconds.
    static double timeout(int words);

    // The answer without the "<dictation>" and "</dictation>" tags the model may echo, in one pass
    // (linear in the answer's length). Text left where a tag was is not searched again.
    static std::string stripTags(std::string_view answer);

    // The whole pass, a blocking call made from a worker: the tidied text, or nothing (the caller then
    // delivers the words as dictated). Texts of 7 words or fewer are never sent.
    static std::optional<std::string> clean(const std::string& text, const std::vector<std::string>& vocabulary,
                                            std::optional<double> timeout = std::nullopt,
                                            const platform::Cancellation& cancel = platform::Cancellation());
    // When on, every guard decision of the pass goes to standard error.
    static std::atomic<bool> debug;

    // The model: the stored choice while it is less than a day old (refreshed in the background once
    // older), else the models list is read now.
    static std::optional<std::string> fastModel(const std::string& key,
                                                const platform::Cancellation& cancel = platform::Cancellation());
    static std::optional<std::string> refreshModel(const std::string& key,
                                                   const platform::Cancellation& cancel = platform::Cancellation());
    // The id of the entry whose id contains "haiku" with the greatest "created_at"; the earlier entry
    // among equals; nothing without a candidate or when `models` is not an array.
    static std::optional<std::string> newestHaiku(const nlohmann::json& models);
    static constexpr const char* modelKey = "tidyModel";
    static constexpr const char* modelResolvedAtKey = "tidyModelResolvedAt";

    // Dollars per million input and output tokens.
    struct Rates {
        double input = 0;
        double output = 0;
    };
    static const std::map<std::string, Rates>& prices();
    static constexpr Rates unknownPrice{2, 10};  // an unlisted model is never free
    // Estimated dollars of one call; `systemCharacters` defaults to the bare instruction's length.
    static double price(const std::string& model, int64_t characters, std::optional<int64_t> systemCharacters = std::nullopt);

    // This month's cost ledger, "~/.murmelo/polish-usage.json".
    struct Usage {
        std::string month;  // "yyyy-MM" in the person's time zone
        double usd = 0;
        int64_t calls = 0;
        int64_t refusedForCap = 0;
        double capUSD = 3.0;
        bool operator==(const Usage&) const = default;

        static Usage fresh();  // this month, nothing booked, a cap of 3 dollars
        // The record to use now: the file's, or a fresh one when it is missing or undecodable, rolled
        // over to this month (the cap kept). Writes nothing.
        static Usage load();
        bool save() const;  // false when the file could not be written
        static std::optional<Usage> decode(std::string_view text);
        static std::string url();
        static std::string lockURL();  // shared with the other processes of this user
        static std::string thisMonth();
    };
    // Held around every read-change-write of the ledger, with the lock file beside it.
    static std::mutex& lock();
    // Books the call's estimated cost when the month stays within the cap (a total exactly at the cap
    // is booked). False when the cap refuses it, and also when the booking cannot be kept: a ledger
    // that cannot be locked, read or written never lets a call through.
    static bool reserve(const std::string& model, int64_t characters, std::optional<int64_t> systemCharacters = std::nullopt);

    // ---- spellings ----
    // The consonant skeleton: the lower-cased letters, the first kept, later vowels, y, h, w and
    // doubled letters dropped.
    static std::string skeleton(std::string_view text);
    // The name-like dictionary terms that sound like something said, in dictionary order, at most `limit`.
    static std::vector<std::string> soundsLike(std::string_view text, const std::vector<std::string>& vocabulary,
                                               size_t limit = 30);
    // The instruction, and the spellings paragraph when there are terms to pass.
    static std::string system(const std::vector<std::string>& vocabulary, std::string_view source);

    // Prints "FAIL tidy/<check>" per failure and the PASS line when every check passed.
    static bool selftest();
};

}  // namespace murmelo
