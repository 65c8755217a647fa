/*
 * Sends one piece of text to the Improve service and reports the answer or refusal with the
 * elapsed milliseconds. With "--gateway-only" it uses `ServedPolish::ask` with the account name.
 * Otherwise it uses `improve`, whose answer also names the seat that replied. Both paths are
 * folded into a `Reply` that holds either text or a `Refusal`.
 */
#include "app/probes/ImproveProbe.h"

#include "app/Harness.h"
#include "app/probes/SignedInGate.h"
#include "platform/Clock.h"
#include "polish/ServedPolish.h"
#include "speech/NameCheck.h"

#include <cmath>
#include <variant>

namespace murmelo::ImproveProbe {

namespace {

struct Reply {
    std::variant<std::string, ServedPolish::Refusal> value;
};

// Truncates rather than rounds: 0.1239 s gives "123".
std::string wholeMs(double seconds) { return std::to_string(static_cast<long long>(std::trunc(seconds * 1000.0))); }

}  // namespace

Outcome run(const std::vector<std::string>& arguments, size_t position) {
    // The gate comes first: a refused copy reads nothing else.
    if (Args::has(arguments, "--signed-in") && !SignedInGate::open()) return {SignedInGate::refusedLine, 2};
    const auto text = Args::firstNonFlagAfter(arguments, position);
    if (!text) return {usage, 2};
    const bool gatewayOnly = Args::has(arguments, "--gateway-only");

    // The timing spans the whole blocking call, including the wait for the reply.
    const double t0 = platform::Clock::monotonic();
    const Reply reply = blocking<Reply>([&]() -> Reply {
        if (gatewayOnly) {
            auto polished = ServedPolish::ask(*text, "keep", NameCheck::account());
            if (auto* answer = std::get_if<std::string>(&polished)) return {*answer};
            return {std::get<ServedPolish::Refusal>(polished)};
        }
        auto result = ServedPolish::improve(*text, "keep", std::nullopt, std::nullopt);
        // The answering seat is prefixed in brackets, for example "[seat] text".
        if (auto* answer = std::get_if<ServedPolish::Answer>(&result)) return {"[" + answer->seat + "] " + answer->text};
        return {std::get<ServedPolish::Refusal>(result)};
    });
    const std::string ms = wholeMs(platform::Clock::monotonic() - t0);
    if (auto* answer = std::get_if<std::string>(&reply.value)) return {"OK " + ms + " ms: " + *answer, 0};
    const auto& refusal = std::get<ServedPolish::Refusal>(reply.value);
    // A refusal prints its code, the time and the service's line, and ends with status 1.
    return {"REFUSED " + refusal.code + " " + ms + " ms: " + refusal.line, 1};
}

}  // namespace murmelo::ImproveProbe
