// A person's typed text and a model's answer, any bytes split at the first NUL, through the typing
// brain's sentence readers and guards: nothing crashes, a text is always an allowed proofread of itself
// when it holds a word, a live answer always passes the proofread guard, a target is always found at
// the end of the text, and a swap edit applied gives the text with the one sentence replaced.
#include "format/UnicodeText.h"
#include "typing/TypingBrain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace tb = murmelo::TypingBrain;
    namespace ut = murmelo::unicode_text;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    // Field text arrives as UTF-16, so the brains always see well-formed UTF-8: bytes that are not
    // become U+FFFD here, as they would on the way in, and the byte offsets below stay true.
    const std::string a = ut::u8(ut::u16(input.substr(0, cut)));
    const std::string b = cut == std::string::npos ? std::string() : ut::u8(ut::u16(input.substr(cut + 1)));
    const auto known = [](const std::string& w) { return w.size() % 3 == 0; };

    if (tb::proofAllowed(a, a, {b}, {}, {}, known) != !tb::tokens(a).empty()) std::abort();
    (void)tb::proofAllowed(a, b, {a, b}, {b}, {{b, a}}, known);
    if (const auto live = tb::liveAllowed(a, b, {}, {}, known)) {
        if (!tb::proofAllowed(a, *live, {}, {}, {}, known)) std::abort();
    }
    for (bool atEnd : {false, true}) {
        if (const auto t = tb::proofTarget(a, b, {}, atEnd, false)) {
            if (ut::graphemeCount(ut::u16(*t)) > tb::maxTargetChars) std::abort();
        }
    }
    if (const auto t = tb::liveTarget(a, b, {}, false)) {
        if (ut::graphemeCount(ut::u16(*t)) > tb::maxTargetChars) std::abort();
    }
    const auto chars = ut::graphemes(a);
    for (size_t from = 0; from < chars.size() && from < 4; ++from) {
        const std::string sent = ut::joined(chars, from, chars.size() > 2 ? chars.size() - 2 : chars.size());
        if (const auto e = tb::proofSwap(a, sent, b)) {
            const auto c = ut::graphemes(a);
            if (e->remove.value < 0 || static_cast<size_t>(e->remove.value) > c.size()) std::abort();
            const std::string applied = ut::joined(c, 0, c.size() - static_cast<size_t>(e->remove.value)) + e->insert;
            const size_t at = ut::joined(c, 0, from).size();
            if (applied != a.substr(0, at) + b + a.substr(at + sent.size())) std::abort();
        }
    }
    for (const auto& end : tb::sentenceEnds(a, true)) {
        if (end.value <= 0 || end.value > static_cast<int>(chars.size())) std::abort();
    }
    (void)tb::wordStart(a, 3);
    (void)tb::capitalizedStart(a);
    (void)tb::amounts(a);
    (void)tb::stances(a);
    (void)tb::endMark(a);
    (void)tb::retyped(a, b);
    (void)tb::autocorrection(a, {b}, {}, [](const std::string& w) { return w.size() > 3; },
                             [&](const std::string&) { return std::vector<std::string>{b, a}; });
    (void)tb::slip(a.substr(0, 24), b.substr(0, 24), 9);
    (void)tb::distance(a.substr(0, 24), b.substr(0, 24));
    (void)tb::fingerSlip(a, b);
    return 0;
}
