// Instant text's readers of other apps' state: the field's text and selection before and after our
// words were typed (located in it), and the stored per-app miss counts.
#include "delivery/InstantText.h"
#include "tests/fuzz/FuzzHome.h"

#include "platform/Defaults.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
int64_t take64(const uint8_t*& p, size_t& n) {
    int64_t v = 0;
    if (n >= 8) {
        std::memcpy(&v, p, 8);
        p += 8;
        n -= 8;
    }
    return v;
}

// The rest of the input as UTF-16 units, cut into pieces at each unit 0.
std::u16string units(const uint8_t* p, size_t n) {
    std::u16string s;
    for (size_t i = 0; i + 1 < n; i += 2) s.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo::InstantText;
    murmelo::fuzz::scratchHome("instant");
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    if (mode & 1) {
        // The miss counts as the defaults store may hold them (any JSON object).
        const auto doc = nlohmann::json::parse(p, p + n, nullptr, false);
        if (!doc.is_object()) return 0;
        auto& d = platform::Defaults::standard();
        d.set(missesKey, platform::DefaultsValue::dictionary(doc));
        const auto counts = misses();
        for (const auto& [bundle, count] : counts) (void)allowed(bundle, counts);
        missed("com.example.fuzz");
        tracked("com.example.fuzz");
        if (!doc.empty()) missed(doc.begin().key());
        d.remove(missesKey);
        return 0;
    }
    // Ranges: exact values when the mode says so (a broken app may hand anything), else small ones.
    platform::AX::Range selection{take64(p, n), take64(p, n)};
    platform::AX::Range after{take64(p, n), take64(p, n)};
    const std::u16string all = units(p, n);
    const auto cut1 = all.find(u'\0');
    const auto cut2 = cut1 == std::u16string::npos ? cut1 : all.find(u'\0', cut1 + 1);
    const std::u16string before = all.substr(0, cut1);
    const std::u16string now = cut1 == std::u16string::npos ? std::u16string() : all.substr(cut1 + 1, cut2 - cut1 - 1);
    const std::u16string first = cut2 == std::u16string::npos ? std::u16string() : all.substr(cut2 + 1);
    if (!(mode & 2)) {
        const auto small = [](int64_t v, size_t bound) { return static_cast<int64_t>(static_cast<uint64_t>(v) % (bound + 2)); };
        selection = {small(selection.location, before.size()), small(selection.length, before.size())};
        after = {small(after.location, now.size()), small(after.length, 1)};
    }
    (void)locate(before, selection, now, (mode & 4) ? std::nullopt : std::optional(after), first);
    // An anchor's range over the field's value, as the swap takes it: only a range that fits is used.
    if (validRange(now, after)) {
        const auto loc = static_cast<size_t>(after.location), len = static_cast<size_t>(after.length);
        if (replaced(now, after, first).size() != now.size() - len + first.size()) __builtin_trap();
        (void)sharedEnds(now.substr(loc, len), first);
    }
    (void)norm(now);
    (void)exact(before, now);
    return 0;
}
