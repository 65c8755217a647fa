// The own-key tidy pass: one call to a small Anthropic model, booked under the monthly cap, whose
// answer replaces the dictation only when the tidy guard accepts it.
#include "polish/Polish.h"
#include "polish/ProviderCall.h"
#include "polish/Tidy.h"

#include "core/Stats.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace murmelo {

std::atomic<bool> Tidy::debug{false};

namespace {

// Counts a call that was made but yielded nothing usable; a candidate the guard refuses is counted
// as declined instead.
void failed() { Stats::record("cleanup.polished.failed", 0, 0); }

}  // namespace

std::string Tidy::stripTags(std::string_view answer) {
    constexpr std::string_view open = "<dictation>", close = "</dictation>";
    std::string out;
    out.reserve(answer.size());
    // Each '<' either starts a whole tag, which is skipped, or is copied alone. Text after a
    // skipped tag joins the output without being searched again, so "<dic<dictation>tation>"
    // leaves "<dictation>".
    for (size_t at = 0; at < answer.size();) {
        const size_t tag = answer.find('<', at);
        if (tag == std::string_view::npos) {
            out.append(answer.substr(at));
            break;
        }
        out.append(answer.substr(at, tag - at));
        const auto rest = answer.substr(tag);
        if (rest.starts_with(open)) {
            at = tag + open.size();
        } else if (rest.starts_with(close)) {
            at = tag + close.size();
        } else {
            out.push_back('<');
            at = tag + 1;
        }
    }
    return out;
}

std::optional<std::string> Tidy::clean(const std::string& text, const std::vector<std::string>& vocabulary,
                                       std::optional<double> timeout, const platform::Cancellation& cancel) {
    // Only an Anthropic configuration is used, since the request below is built for that service's
    // messages endpoint.
    const auto settings = Polish::config();
    if (!settings || settings->provider != "anthropic") return std::nullopt;
    const std::string said = unicode_text::trimWhitespace(text);
    const int n = static_cast<int>(words(said).size());
    if (n <= 7) return std::nullopt;
    const double limit = timeout.value_or(Tidy::timeout(n));
    const std::string systemText = system(vocabulary, said);

    // The clock starts before the model lookup, which may wait for the models list, so that wait
    // comes out of the time limit.
    const double start = platform::Clock::monotonic();
    const auto model = fastModel(settings->key, cancel);
    if (!model) return std::nullopt;
    // The cost is booked before the request is sent, from the character counts of the dictation
    // and of the full system text, spellings paragraph included. A refused or unbookable
    // reservation ends the pass with nothing.
    if (!reserve(*model, static_cast<int64_t>(characterCount(said)), static_cast<int64_t>(characterCount(systemText))))
        return std::nullopt;

    const nlohmann::json body = {
        {"model", *model},
        {"max_tokens", 4096},
        {"system", systemText},
        {"thinking", {{"type", "disabled"}}},
        {"output_config", {{"effort", "low"}}},
        {"messages",
         nlohmann::json::array({{{"role", "user"},
                                 {"content", "<dictation>\n" + said + "\n</dictation>\n\n" + closingLine()}}})}};
    platform::HttpRequest request;
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
    const auto url = platform::HttpConfig::url(platform::HttpConfig::Service::anthropic, "/v1/messages");
    if (!url) return std::nullopt;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"content-type", "application/json"}, {"x-api-key", settings->key}, {"anthropic-version", "2023-06-01"}};
    // The request gets whatever remains of the limit, but at least one second: with a limit of 5 s
    // and 4.5 s spent on the model lookup, it still gets 1 s.
    request.timeout = std::max(limit - (platform::Clock::monotonic() - start), 1.0);

    const auto result = ProviderCall::send(std::move(request), cancel);
    if (!result.answered() || result.response.status != 200) return failed(), std::nullopt;
    const nlohmann::json answer = platform::JsonText::parse(result.response.body);
    if (answer.is_discarded()) return failed(), std::nullopt;
    // A parseable answer whose stop reason is a refusal counts as a failure even if it carries
    // text.
    if (answer.is_object()) {
        const auto stop = answer.find("stop_reason");
        if (stop != answer.end() && stop->is_string() && stop->get_ref<const std::string&>() == "refusal")
            return failed(), std::nullopt;
    }
    const auto reply = Polish::extractText(result.response.body, "anthropic");
    if (!reply) return failed(), std::nullopt;

    // Tags are stripped before trimming, so whitespace around echoed tags goes too; the guard then
    // compares the result against the trimmed dictation.
    std::string candidate = Polish::stripDashes(unicode_text::trimWhitespace(stripTags(*reply)));
    const auto reason = verdict(candidate, said, vocabulary);
    if (debug) {
        const std::string out = "CANDIDATE\n" + candidate + "\nGUARD: " + reason.value_or("kept") + "\n";
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }
    // A refused candidate is counted as declined, and the caller keeps the dictated words.
    if (reason) {
        Stats::record("cleanup.polished.declined", 0, 0);
        return std::nullopt;
    }
    return candidate;
}

}  // namespace murmelo
