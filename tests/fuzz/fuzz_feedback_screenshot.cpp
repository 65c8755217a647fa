// The feedback service's answers to a snapshot upload, any status and body for each of the two
// requests an upload may make (through an in-process transport: nothing leaves the process). Bytes
// 0-1 and 2-3 pick the two statuses; the rest is the first body, a NUL, then the second body. The
// retry's pause runs on the virtual clock.
#include "feedback/Feedback.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    if (size < 4) return 0;
    static const std::string base = "https://feedback.fuzz.invalid";
    static platform::HttpSession* session = [] {
        platform::Clock::useVirtual();
        platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::feedback, base);
        Feedback::appKey = "murmelo";
        auto* s = new platform::HttpSession({"murmelo.fuzz.screenshot", true, true});
        Feedback::setSession(s);
        return s;
    }();
    const int statuses[2] = {(data[0] | (data[1] << 8)) % 600, (data[2] | (data[3] << 8)) % 600};
    const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const auto cut = rest.find('\0');
    const std::string bodies[2] = {rest.substr(0, cut), cut == std::string::npos ? "" : rest.substr(cut + 1)};
    int requests = 0;
    session->setTransport([&](const platform::HttpRequest& request) -> std::optional<platform::HttpResult> {
        if (request.url != base + "/screenshot" || requests >= 2) std::abort();
        platform::HttpResult r;
        r.response.status = statuses[requests];
        r.response.body = bodies[requests];
        ++requests;
        return r;
    });
    // Bytes that are no image go as they are, so only the answers are under test.
    const auto result = Feedback::uploadScreenshotResult("snapshot bytes", "image/png");
    const int last = statuses[requests - 1];
    if (const auto* address = std::get_if<std::string>(&result)) {
        // An address only from a 2xx, always under the service's snapshot path with an id after it.
        if (last < 200 || last > 299) std::abort();
        if (address->rfind(base + "/screenshot/", 0) != 0 || address->size() == base.size() + 12) std::abort();
    } else {
        const auto& error = std::get<Feedback::ScreenshotUploadError>(result);
        if (error.kind() == Feedback::ScreenshotUploadError::Kind::notConfigured) std::abort();
        if (error.kind() == Feedback::ScreenshotUploadError::Kind::http && error.status() != last) std::abort();
        if (error.summary().empty()) std::abort();
    }
    // One request when the first answer leaves nothing a retry can mend (the transport above allows
    // no third).
    const bool firstRetryable = statuses[0] == 408 || statuses[0] == 413 || statuses[0] == 429 || statuses[0] >= 500 ||
                                (statuses[0] >= 200 && statuses[0] <= 299);
    if (!firstRetryable && requests != 1) std::abort();
    return 0;
}
