// The window server's list as screen capture reports it (owners, bundle identifiers, titles, frames,
// layers) and the set of apps holding a call: candidates, order and pick never fail, every candidate
// has a rank from 0 to 3, the order is strict and the pick is a listed window.
#include "meetings/MeetingWindowFinder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reads fields off the front of the input; empty ones once it runs out.
struct Reader {
    std::string_view in;
    uint8_t byte() {
        if (in.empty()) return 0;
        const uint8_t b = uint8_t(in[0]);
        in.remove_prefix(1);
        return b;
    }
    std::string text() {
        const size_t n = std::min<size_t>(byte(), in.size());
        std::string s(in.substr(0, n));
        in.remove_prefix(n);
        return s;
    }
    double number() {
        double d = 0;
        if (in.size() < sizeof d) return byte() * 8.0;
        std::memcpy(&d, in.data(), sizeof d);
        in.remove_prefix(sizeof d);
        return d;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace F = murmelo::MeetingWindowFinder;
    Reader r{std::string_view(reinterpret_cast<const char*>(data), size)};
    F::Callers callers;
    for (int n = r.byte() % 4; n > 0; --n) callers.insert(r.text());
    platform::ScreenCapture::ShareableContent content;
    while (!r.in.empty() && content.windows.size() < 64) {
        platform::ScreenCapture::Window w;
        const uint8_t flags = r.byte();
        w.windowID = r.byte() % 16;  // duplicates on purpose
        if (flags & 1) w.owningApplication = platform::ScreenCapture::Application{r.text(), r.text(), 0};
        if (flags & 2) w.title = r.text();
        w.frame.width = (flags & 4) ? r.number() : r.byte() * 8.0;
        w.frame.height = (flags & 4) ? r.number() : r.byte() * 8.0;
        w.windowLayer = (flags & 8) ? int(int8_t(r.byte())) : 0;
        w.isOnScreen = flags & 16;
        content.windows.push_back(std::move(w));
    }
    const auto got = F::candidates(content, callers);
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].rank < 0 || got[i].rank > 3) std::abort();
        if (F::order(got[i], got[i])) std::abort();
        if (i > 0 && F::order(got[i], got[i - 1])) std::abort();
        (void)got[i].label();
    }
    for (const std::optional<uint32_t> watched : {std::optional<uint32_t>(), std::optional<uint32_t>(r.byte() % 16)}) {
        const auto picked = F::pick(got, watched);
        if (!picked) continue;
        bool listed = false;
        for (const auto& c : got) listed = listed || (c.id == *picked && c.rank > 0);
        if (!listed) std::abort();
    }
    return 0;
}
