// How the shared voice engine reads an answer of the maker's hearing server (or of its AI gateway):
// better words, a firm no, or try again later; and the two rules a hearing client applies to failures.
#pragma once

#include "platform/HttpError.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace murmelo::QMVoiceAnswer {

using Reporter = std::function<void(const std::string& name, bool passed)>;
using Hearers = std::optional<std::set<std::string>>;  // nothing: any hearer is accepted

struct Verdict {
    enum class Kind { better, no, again };
    Kind kind = Kind::again;
    std::string text;    // better: the words (trimmed); no and again: the reason, a short code
    std::string hearer;  // better only: who produced the words

    static Verdict better(std::string words, std::string hearer) { return {Kind::better, std::move(words), std::move(hearer)}; }
    static Verdict no(std::string reason) { return {Kind::no, std::move(reason), {}}; }
    static Verdict again(std::string reason) { return {Kind::again, std::move(reason), {}}; }
    bool operator==(const Verdict&) const = default;
    // "better(words, hearer)", "no(reason)" or "again(reason)", for logs and test messages.
    std::string describe() const;
};

// An answer's body as the object the verdicts read: anything that is not a JSON object reads as an
// empty one.
nlohmann::json object(std::string_view body);

// The hearing server's table and the gateway's. A key whose value has another JSON type than the one
// read counts as missing; `answer` need not be an object (then every key is missing).
Verdict seats(int code, const nlohmann::json& answer, const Hearers& only = std::nullopt);
Verdict gateway(int code, const nlohmann::json& answer, const Hearers& only = std::nullopt);

// Whether a failed hearing counts against the server (0: no answer came). A 422 is a decline.
bool countsAsMiss(int code);
// Whether a transport error earns the request one more try.
bool retriesOnce(platform::URLError code);

// The answer checks in their fixed order, each reported once by name.
void checks(const Reporter& report);

// The rules the decoy checks guard, replaceable so a test can put an old rule back and see the checks
// catch it.
struct Rules {
    // The hearing server's verdict on words from a hearer the caller does not accept ("heard by ...").
    std::function<Verdict(const std::string& reason)> notAccepted;
    // The gateway's verdict on an answer it sets aside: `never` when it said asking again is pointless.
    std::function<Verdict(bool never, const std::optional<std::string>& why)> setAside;
    // Which transport errors are tried once more.
    std::function<bool(platform::URLError)> retries;
};
Rules& rules();
Rules standardRules();

}  // namespace murmelo::QMVoiceAnswer
