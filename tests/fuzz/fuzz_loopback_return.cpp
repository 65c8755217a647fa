// What a browser (or anything else on this Mac) sends the sign-in's loopback listener, and the
// Location the hub answers its preflight with. The verdict never crashes and hands over a code or an
// error only for the expected state, never for another sign-in's; the escaped app name never
// carries markup into a page; the preflight allows only a redirect.
#include "account/NorvaneLoopbackReturn.h"
#include "account/NorvanePro.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::NorvaneLoopbackReturn;
    using murmelo::NorvanePro;
    const std::string input(reinterpret_cast<const char*>(data), size);

    const auto verdict = NorvaneLoopbackReturn::verdict(input, "S1", "127.0.0.1:50123");
    using Kind = NorvaneLoopbackReturn::Request::Kind;
    if (verdict.kind == Kind::code || verdict.kind == Kind::hubError) {
        if (verdict.text.empty()) std::abort();
        // Only the expected state lets a return through: the same head for another sign-in is refused.
        if (NorvaneLoopbackReturn::verdict(input, "S2", "127.0.0.1:50123").kind != Kind::wrongState) std::abort();
    }

    const auto escaped = NorvaneLoopbackReturn::escape(input);
    if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
    const auto page = NorvaneLoopbackReturn::page(NorvaneLoopbackReturn::Page::signedIn, input);
    if (page.find("<script>") != page.rfind("<script>")) std::abort();  // the name adds no script

    const int status = size ? 300 + data[0] % 4 * 33 : 0;  // 300, 333, 366, 399
    const auto preflight = NorvanePro::loopbackPreflightVerdict(status, input, "https://hub.norvane.invalid",
                                                                "http://127.0.0.1:50123/norvane-auth");
    (void)preflight;
    if (NorvanePro::loopbackPreflightVerdict(200, input, "https://hub.norvane.invalid",
                                             "http://127.0.0.1:50123/norvane-auth") !=
        NorvanePro::LoopbackPreflight::unknown)
        std::abort();
    return 0;
}
