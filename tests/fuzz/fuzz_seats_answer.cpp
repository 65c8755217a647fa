// The AI-plans server's answer, any status and body, as polish, who-am-I, link and the proofreading
// check read it (through an in-process transport: nothing leaves the process). The first two bytes
// pick the status.
#include "platform/Http.h"
#include "speech/Seats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    if (size < 2) return 0;
    static platform::HttpSession* session = [] {
        auto* s = new platform::HttpSession({"murmelo.fuzz.seats", true, true});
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
    const SeatsAccess access{"https://plans.fuzz.invalid", "st_fuzz", "", 0, std::nullopt};
    Seats::Request request;
    request.task = "proofread";
    request.text = "Hello";
    const auto polished = Seats::polish(request, 5, access, *session);
    // A success always carries text that is not blank, and only a 200 succeeds.
    if (polished.ok() && (status != 200 || Seats::split(polished.answer->text).core.empty())) std::abort();
    (void)Seats::seatName(polished.ok() ? polished.answer->seat : "");
    (void)Seats::whoami(access, *session);
    const auto linked = Seats::link(access.url, "account", *session);
    if (auto* a = std::get_if<SeatsAccess>(&linked); a && a->token.rfind(Seats::tokenPrefix, 0) != 0) std::abort();
    Seats::ProofCache cache;
    (void)Seats::proofreadOpen(cache, access, *session, 1);
    return 0;
}
