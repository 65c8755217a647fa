/*
 * Reduces an HTTP status code and a parsed JSON answer to a `Verdict`: better words, a firm no, or
 * try again. `seats` reads the hearing server's answer and `gateway` reads the gateway's. The
 * outcomes the decoy checks guard go through `rules()`, a single process-wide `Rules` value that
 * starts as `standardRules()` and that a test may overwrite before calling the verdict functions.
 */
#include "dictionary/QMVoiceAnswer.h"

#include "format/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace murmelo::QMVoiceAnswer {

using nlohmann::json;
using platform::URLError;

Rules standardRules() {
    Rules r;
    // Words from a hearer the caller does not accept mean "try later", never a firm no.
    r.notAccepted = [](const std::string& reason) { return Verdict::again(reason); };
    // When the gateway said asking again is pointless, the result is a no with its "why" or
    // "judged"; otherwise it is again, with "why" or "no hearer".
    r.setAside = [](bool never, const std::optional<std::string>& why) {
        return never ? Verdict::no(why.value_or("judged")) : Verdict::again(why.value_or("no hearer"));
    };
    // Dropped connections, connect and TLS failures, and unreadable or bad responses earn one more
    // try. Everything else, timeouts included, does not.
    r.retries = [](URLError code) {
        switch (code) {
            case URLError::networkConnectionLost:
            case URLError::cannotConnectToHost:
            case URLError::secureConnectionFailed:
            case URLError::cannotParseResponse:
            case URLError::badServerResponse: return true;
            default: return false;
        }
    };
    return r;
}

Rules& rules() {
    // Built once on first use; a replacement assigned through this reference lasts for the rest of
    // the process.
    static Rules r = standardRules();
    return r;
}

std::string Verdict::describe() const {
    switch (kind) {
        case Kind::better: return "better(" + text + ", " + hearer + ")";
        case Kind::no: return "no(" + text + ")";
        case Kind::again: break;
    }
    return "again(" + text + ")";
}

json object(std::string_view body) {
    // Parsing runs with exceptions off, so malformed text comes back discarded, fails `is_object`,
    // and becomes an empty object.
    json parsed = json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
}

namespace {

std::optional<std::string> textAt(const json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> flagAt(const json& o, const char* key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Only 400, 403 and 422 are firm refusals; any other code except 200 means try again.
bool refusing(int code) { return code == 400 || code == 403 || code == 422; }

std::string http(int code) { return "http-" + std::to_string(code); }

}  // namespace

Verdict seats(int code, const json& answer, const Hearers& only) {
    // The service's "refused" text is kept as the reason, with "http-<code>" used only when it is
    // absent.
    if (refusing(code)) return Verdict::no(textAt(answer, "refused").value_or(http(code)));
    if (code != 200) return Verdict::again(http(code));
    const std::string hearer = textAt(answer, "hearer").value_or("");
    const auto whisper = textAt(answer, "whisper_first");
    // A hearer named "whisper" with a non-empty "whisper_first" is exempt from the hearer filter
    // below.
    const bool whisperFirst = hearer == "whisper" && whisper && !whisper->empty();
    if (only && !whisperFirst && !only->count(hearer))
        return rules().notAccepted("heard by " + (hearer.empty() ? std::string("nobody") : hearer));
    const auto text = textAt(answer, "text");
    // `flagAt` returns an optional, so a missing or non-boolean "heard" fails this test just like
    // false does. Text that trims to nothing also ends as "not heard".
    if (flagAt(answer, "heard") == true && text) {
        std::string words = unicode_text::trimWhitespace(*text);
        if (!words.empty()) return Verdict::better(std::move(words), hearer);
    }
    return Verdict::no("not heard");
}

Verdict gateway(int code, const json& answer, const Hearers& only) {
    // Unlike `seats`, a refusal here always gives "http-<code>" and ignores any reason in the
    // body.
    if (refusing(code)) return Verdict::no(http(code));
    if (code != 200) return Verdict::again(http(code));
    const std::string hearer = textAt(answer, "hearer").value_or("none");
    // A missing "heard" does not set the answer aside; only an explicit false, a "none" or missing
    // hearer, or a hearer outside `only` does.
    const bool setAside = hearer == "none" || (only && !only->count(hearer)) || flagAt(answer, "heard") == false;
    if (!setAside) {
        // An empty "text" is the answer's words; "raw" only stands in when "text" is missing.
        auto words = textAt(answer, "text");
        if (!words) words = textAt(answer, "raw");
        if (words) {
            std::string trimmed = unicode_text::trimWhitespace(*words);
            if (!trimmed.empty()) return Verdict::better(std::move(trimmed), hearer);
        }
    }
    // Only an explicit "retry": false counts as never; a missing flag leads to "try again".
    return rules().setAside(flagAt(answer, "retry") == false, textAt(answer, "why"));
}

// Every failure except a 422 counts, including 0 for no answer at all.
bool countsAsMiss(int code) { return code != 422; }

bool retriesOnce(URLError code) { return rules().retries(code); }

void checks(const Reporter& report) {
    const json nemotron = {{"hearer", "nemotron"}, {"heard", true}, {"text", " hello there "}};
    const Verdict heard = Verdict::better("hello there", "nemotron");
    report("answer: better words", seats(200, nemotron) == heard);
    report("answer: only the named hearer counts", seats(200, nemotron, std::set<std::string>{"nemotron"}) == heard);

    json whisper = {{"hearer", "whisper"}, {"heard", true}, {"text", "x"}};
    report("answer: DECOY a restart is try later, never a no",
           seats(200, whisper, std::set<std::string>{"nemotron"}) == Verdict::again("heard by whisper"));
    whisper["whisper_first"] = "whispered";
    report("answer: a whisper heard by Whisper on purpose is better words",
           seats(200, whisper, std::set<std::string>{"nemotron"}) == Verdict::better("x", "whisper"));

    report("answer: the service's reason is kept", seats(422, {{"refused", "overlap"}}) == Verdict::no("overlap"));
    report("answer: not heard is a no",
           seats(200, {{"hearer", "nemotron"}, {"heard", false}, {"text", "x"}}) == Verdict::no("not heard"));
    report("answer: a 503 is try later", seats(503, json::object()) == Verdict::again("http-503"));

    const json emptyText = {{"hearer", "scribe"}, {"text", ""}, {"raw", "y"}};
    const json rawOnly = {{"hearer", "scribe"}, {"raw", "y"}};
    // With "text" present but empty, "raw" is ignored, so the trimmed result is empty and the
    // answer falls through to set-aside.
    report("answer: the gateway's words",
           gateway(200, emptyText) == Verdict::again("no hearer") && gateway(200, rawOnly) == Verdict::better("y", "scribe"));
    report("answer: the gateway's own no",
           gateway(200, {{"hearer", "none"}, {"retry", false}, {"why", "studio_422"}}) == Verdict::no("studio_422"));

    const std::set<std::string> twoHearers{"nemotron", "scribe"};
    json judged = {{"hearer", "whisper"}, {"text", "x"}, {"retry", false}};
    // Both gateway cases have a hearer outside the accepted pair, so only the retry flag decides
    // between no and again.
    const bool never = gateway(200, judged, twoHearers) == Verdict::no("judged");
    judged.erase("retry");
    report("answer: DECOY another hearer's words, and the gateway says never again: a no, not another send",
           never && gateway(200, judged, twoHearers) == Verdict::again("no hearer"));

    report("answer: a decline is not a miss", !countsAsMiss(422));
    report("answer: a timeout never retries (decoy)",
           retriesOnce(URLError::networkConnectionLost) && !retriesOnce(URLError::timedOut));
}

}  // namespace murmelo::QMVoiceAnswer
