#include "polish/PolishServe.h"

#include "delivery/Finish.h"
#include "format/UnicodeText.h"
#include "polish/FullCheck.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"

#include <algorithm>

namespace murmelo {

namespace {
std::string trimmed(const std::string& text) { return unicode_text::trimWhitespace(text); }
int wordCount(const std::string& text) { return static_cast<int>(Tidy::words(text).size()); }
}  // namespace

double PolishServe::limit(CleanupLevel level, int words) {
    const double base = level == CleanupLevel::medium ? 4.0 : 2.5;
    const double extra = std::max(0, words - 30) / 30.0;
    return std::min(7.0, base + extra);
}

Seats::Request PolishServe::request(const std::string& text, CleanupLevel level,
                                    const std::vector<std::string>& vocabulary) {
    Seats::Request r;
    r.task = "dictation";
    r.text = text;
    r.vocabulary = MacSeatsCall::names(vocabulary);
    r.platform = "mac";
    r.level = level == CleanupLevel::medium ? "full" : "light";
    return r;
}

std::optional<std::string> PolishServe::refuses(const std::string& polished, const std::string& said, CleanupLevel level,
                                                const std::vector<std::string>& vocabulary) {
    if (level == CleanupLevel::medium) return FullCheck::verdict(polished, said, vocabulary);
    return Tidy::verdict(polished, said, vocabulary);
}

Seats::Result PolishServe::send(const Seats::Request& request, double limit, const platform::Cancellation&) {
    // The client's own time-out ends the request; the race above it has already stopped waiting.
    return Seats::polish(request, limit);
}

PolishServe::Outcome PolishServe::seats(const std::string& text, CleanupLevel level,
                                        const std::vector<std::string>& vocabulary, double limit, const Ask& ask) {
    const std::string said = trimmed(text);
    if (!(limit > noStartLimit) || wordCount(said) < minWords) return Outcome::skipped();
    const Seats::Request req = request(said, level, vocabulary);
    const Ask call = ask ? ask : Ask(send);
    const auto result = Finish::blockingWithin<Seats::Result>(
        limit, [call, req, limit](const platform::Cancellation& cancel) -> std::optional<Seats::Result> {
            try {
                return call(req, limit, cancel);
            } catch (...) {
                // A service call that threw answered nothing usable: a failure, not a late answer.
                return Seats::Result{std::nullopt, {Seats::Failure::Kind::server, 0}};
            }
        });
    if (!result) return Outcome::late();
    if (!result->ok()) return result->failure.kind == Seats::Failure::Kind::slow ? Outcome::late() : Outcome::declined();
    const std::string polished = Polish::stripDashes(trimmed(result->answer->text));
    if (refuses(polished, said, level, vocabulary)) return Outcome::declined();
    return Outcome::applied(polished);
}

std::optional<std::string> PolishServe::rewrite(const std::string& text, const std::vector<std::string>& vocabulary,
                                                double timeout, const platform::Cancellation& cancel) {
    const std::string said = trimmed(text);
    const auto config = Polish::config();
    if (!config) return std::nullopt;
    if (wordCount(said) < minWords) return std::nullopt;
    if (!Tidy::reserve(config->model, static_cast<int64_t>(Tidy::characterCount(said)),
                       static_cast<int64_t>(Tidy::characterCount(Polish::rewriteInstruction()))))
        return std::nullopt;
    auto result = Polish::rewrite(said, timeout, cancel);
    if (!result) return std::nullopt;
    // Whatever the cleanup level, a rewrite may change wording, so it answers to the full check.
    if (FullCheck::verdict(*result, said, vocabulary)) return std::nullopt;
    return result;
}

}  // namespace murmelo
