// A field's text and a model's answer (any bytes, split at the first NUL) through the typing-assistance
// decisions and the offer shaping: a run of ticks over growing, pasted, moved and selected text never
// fails and keeps its record within 800 characters; the pieces of an answer give the answer back; a
// fitted answer keeps the replaced text's edges; readable and tightLists never add characters other
// than bullets; a range before the caret lies inside the text; the fix note and the quote test answer.
#include "format/UnicodeText.h"
#include "typing/TypeAssist.h"
#include "typing/TypeAssistBrain.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace tab = murmelo::TypeAssistBrain;
    namespace ut = murmelo::unicode_text;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    // Field text arrives as UTF-16, so what reaches the brain is always well-formed.
    const std::string a = ut::u8(ut::u16(input.substr(0, cut)));
    const std::string b = cut == std::string::npos ? std::string() : ut::u8(ut::u16(input.substr(cut + 1)));
    const auto chars = ut::graphemes(a);

    // Ticks: the field grows by a few characters at a time, then b is pasted, the caret moves into the
    // text, a selection is made, and another field and no field follow.
    tab::State s;
    tab::Settings both{true, true};
    double now = 0;
    const auto tick = [&](const std::optional<tab::Snapshot>& n) {
        for (const auto& act : tab::step(s, n, both)) {
            if (act.kind == tab::Action::Kind::proofread) tab::proofFinished(s, act.text, b, a);
            if (act.kind == tab::Action::Kind::suggest) tab::suggestFinished(s, act.text);
        }
        if (ut::graphemeCount(ut::u16(s.run)) > tab::runLimit) std::abort();
    };
    for (size_t i = 0; i <= chars.size(); i += 1 + i % 5) {
        now += 0.3;
        const std::string before = ut::joined(chars, 0, i);
        tick(tab::Snapshot{"f", before, "", 0, before, now, std::nullopt});
    }
    now += 2;
    tick(tab::Snapshot{"f", a + b, "", 0, a + b, now, a + b});
    const std::string half = ut::joined(chars, 0, chars.size() / 2);
    const std::string rest = ut::joined(chars, chars.size() / 2);
    tick(tab::Snapshot{"f", half, rest + b, 0, "", now + 0.3, a + b});
    tick(tab::Snapshot{"f", half, rest, static_cast<int64_t>(b.size()), b, now + 0.6, std::nullopt});
    tab::injected(s, now + 0.6);
    tab::replaced(s, b, a, a + b, now + 0.9);
    tick(tab::Snapshot{"f", b, a, 0, b, now + 2, a + b});
    tick(tab::Snapshot{"g", a, "", 0, a, now + 3, std::nullopt});
    tick(std::nullopt);
    if (!s.run.empty() || !s.field.empty()) std::abort();

    std::string joined;
    for (const auto& p : tab::pieces(a, b)) joined += p.text;
    if (joined != b) std::abort();
    (void)tab::offerable(b, a);
    const std::string fit = tab::fitted(b, a);
    if (tab::tidy(fit) != tab::tidy(b)) std::abort();
    const std::string tight = tab::tightLists(a);
    if (tight.size() > a.size()) std::abort();
    const std::string read = tab::readable(a);
    if (ut::graphemeCount(ut::u16(read)) > 2 * static_cast<int64_t>(chars.size())) std::abort();
    const auto units = ut::units(a);
    for (int64_t k : {int64_t(-1), int64_t(0), int64_t(3), static_cast<int64_t>(chars.size())}) {
        if (const auto r = tab::rangeBeforeCursor(a, k, static_cast<int64_t>(units.size()))) {
            if (r->location < 0 || r->length < 0 || r->location + r->length != static_cast<int64_t>(units.size()))
                std::abort();
        }
    }
    (void)tab::rangeBeforeCursor(a, 2, static_cast<int64_t>(b.size()));
    (void)tab::commonPrefix(a, b);
    (void)tab::words(a);
    if (murmelo::TypeAssist::whatChanged(a, b).empty()) std::abort();
    (void)murmelo::TypeAssist::holdsQuotedMail(a);
    return 0;
}
