#pragma once
// Who polishes a finished dictation: the person's AI plans linked to this Mac, the person's own
// provider key, or nobody. Read afresh on every call, so a link that connects or a key that is saved
// takes effect on the next dictation.
//
// Also how long a polish may keep the person waiting after key-up, the one request sent through the AI
// plans and the judgement of its answer, and the own-key rewrite. Nothing here keeps state, writes a
// file or raises an error: every failure is an outcome or an absent text, and the person's words stay.
#include "format/CleanupLevel.h"
#include "platform/Cancellation.h"
#include "speech/Seats.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class PolishServe {
public:
    enum class Route { seats, key, none };

    // What the AI-plans run came to. Two outcomes are equal when their kinds are, and for `applied`
    // their texts too.
    struct Outcome {
        enum class Kind { applied, declined, late, skipped };
        Kind kind = Kind::skipped;
        std::string text;  // the polished text, for `applied` only

        static Outcome applied(std::string text) { return {Kind::applied, std::move(text)}; }
        static Outcome declined() { return {Kind::declined, {}}; }
        static Outcome late() { return {Kind::late, {}}; }
        static Outcome skipped() { return {Kind::skipped, {}}; }
        bool operator==(const Outcome& o) const { return kind == o.kind && (kind != Kind::applied || text == o.text); }
    };

    // A take with fewer words than this is never sent (and never offered Tighten).
    static constexpr int minWords = 8;
    // At or under this many seconds a run is not worth starting.
    static constexpr double noStartLimit = 0.05;

    // The service call: (request, limit in seconds, called off when the limit passes) -> an answer or
    // a failure. Must be safe to call from another thread.
    using Ask = std::function<Seats::Result(const Seats::Request&, double limit, const platform::Cancellation&)>;

    // The plans when the AI-plans link is connected; else the own key when its settings are
    // complete; else nobody. Read on the main thread.
    static Route route();
    // The same precedence for callers that already know both facts.
    static Route pick(bool served, bool key);

    // Seconds to wait for a polish of a take of `words` words: 2.5 s (4 s at medium) plus a second for
    // every 30 words past 30, never more than 7 s.
    static double limit(CleanupLevel level, int words = 0);
    // The polish request: task "dictation", the text as given, the dictionary words (at most 1000),
    // platform "mac", level "full" at medium and "light" otherwise; nothing else set.
    static Seats::Request request(const std::string& text, CleanupLevel level, const std::vector<std::string>& vocabulary);
    // Why the polished text may not replace the said text, or nothing: the full check at medium, the
    // tidy guard at every other level.
    static std::optional<std::string> refuses(const std::string& polished, const std::string& said, CleanupLevel level,
                                              const std::vector<std::string>& vocabulary);

    // The AI-plans run. Blocking: call it from a worker (it waits at most `limit`). A take shorter than
    // `minWords` or a limit of 0.05 s or less is skipped without asking; no answer inside the limit, or
    // the service's own "slow", is late (a hung ask is called off at the limit); every other failure, or
    // an answer the level's guard refuses, is declined. An empty `ask` sends through `Seats::polish`.
    static Outcome seats(const std::string& text, CleanupLevel level, const std::vector<std::string>& vocabulary,
                         double limit, const Ask& ask = {});
    // The default ask: `Seats::polish` with the limit as its time-out and the stored access.
    static Seats::Result send(const Seats::Request& request, double limit, const platform::Cancellation& cancel);

    // The own-key rewrite: nothing without own-key settings, for fewer than `minWords` words, when the
    // month's cost cap refuses the reservation (nothing is then sent), without an answer, or when the
    // full check refuses the answer. Blocking, from a worker.
    static std::optional<std::string> rewrite(const std::string& text, const std::vector<std::string>& vocabulary,
                                              double timeout, const platform::Cancellation& cancel = platform::Cancellation());

    // Prints "PASS polish-serve: <n> checks (...)" with the number of checks run, or a
    // "FAIL polish-serve/<check>" line per failed check; true when none failed.
    static bool selftest();
};

}  // namespace murmelo
