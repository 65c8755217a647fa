// The feedback service's answer to a report and its rewards body, any status and bytes (through an in-process transport:
// nothing leaves the process). The first two bytes pick the status.
#include "feedback/Feedback.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    if (size < 2) return 0;
    static platform::HttpSession* session = [] {
        platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, "https://feedback.fuzz.invalid");
        Feedback::ingestKey = "0123456789abcdef0123456789abcdef01234567";
        auto* s = new platform::HttpSession({"murmelo.fuzz.feedback", true, true});
        Feedback::setSession(s);
        return s;
    }();
    const int status = 100 + (data[0] | (data[1] << 8)) % 500;
    const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
    session->setTransport([status, body](const platform::HttpRequest&) -> std::optional<platform::HttpResult> {
        platform::HttpResult r;
        r.response.status = status;
        r.response.body = body;
        return r;
    });
    const auto outcome = Feedback::postOutcome("{}", std::nullopt);
    // A code only from a 2xx; a reply only from a 403, never empty and never past 300 code points times
    // the longest character.
    if (outcome.code() && (status < 200 || status > 299)) std::abort();
    if (auto reply = outcome.refusal()) {
        if (status != 403 || reply->empty()) std::abort();
        if (icu::UnicodeString::fromUTF8(*reply).countChar32() > 300 * 64) std::abort();
    }
    // The rewards reader over the same bytes: what it reads, it reads whole.
    if (auto r = Feedback::Rewards::decode(body); r && r->source.empty() && body.find("\"source\"") == std::string::npos) std::abort();
    return 0;
}
