// The failure records file "FeedbackHub/records.json" and the feedback service's answer to a
// diagnostics bundle, any bytes (split at the first NUL; the answer's status from its first two
// bytes), through an in-process transport: nothing leaves the process. A file that reads writes back
// the same state; a code only from a 2xx, never empty.
#include "feedback/FailureRecords.h"
#include "feedback/Feedback.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    static platform::HttpSession* session = [] {
        platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, "https://feedback.fuzz.invalid");
        Feedback::appKey = "murmelo";
        auto* s = new platform::HttpSession({"murmelo.fuzz.records", true, true});
        Feedback::setSession(s);
        return s;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto cut = bytes.find('\0');
    const std::string file = bytes.substr(0, cut);
    const std::string answer = cut == std::string::npos ? "" : bytes.substr(cut + 1);

    if (const auto state = FailureRecords::State::fromJSON(platform::JsonText::parse(file))) {
        const auto again = FailureRecords::State::fromJSON(platform::JsonText::parse(state->toJSON().dump()));
        if (!again || !(*again == *state)) std::abort();
    }

    if (answer.size() < 2) return 0;
    const int status = 100 + (static_cast<uint8_t>(answer[0]) | (static_cast<uint8_t>(answer[1]) << 8)) % 500;
    const std::string body = answer.substr(2);
    session->setTransport([status, body](const platform::HttpRequest&) -> std::optional<platform::HttpResult> {
        platform::HttpResult r;
        r.response.status = status;
        r.response.body = body;
        return r;
    });
    const auto code = FailureRecords::diagnosticsBundle("failure:capture", {});
    if (code && (code->empty() || status < 200 || status > 299)) std::abort();
    return 0;
}
