// A text transform run from its hotkey: the display shows the transform's name while it runs, then one
// line for how it ended, and hides again shortly after unless a take records or a draft is open.
#include "session/TakeHandOff.h"

#include "core/Stats.h"
#include "format/UnicodeText.h"
#include "session/SessionDisplayHooks.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace murmelo {

using SessionSteps::safely;

namespace {
// A name made for a menu may hold line breaks, runs of spaces or hundreds of characters: the display
// line stays one line, cut at a character boundary with an ellipsis.
std::string fitted(const std::string& name, int limit) {
    icu::UnicodeString flat;
    bool space = false;
    const icu::UnicodeString u = unicode_text::u16(name);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (unicode_text::isWhitespaceOrNewline(c) || u_charType(c) == U_CONTROL_CHAR) {
            space = !flat.isEmpty();
            continue;
        }
        if (space) flat.append(static_cast<UChar>(' '));
        space = false;
        flat.append(c);
    }
    const auto chars = unicode_text::graphemes(flat);
    if (static_cast<int>(chars.size()) <= limit) return unicode_text::u8(flat);
    icu::UnicodeString cut;
    for (int i = 0; i < limit - 1; ++i) cut.append(chars[static_cast<size_t>(i)]);
    cut = unicode_text::trimWhitespace(cut);
    cut.append(static_cast<UChar>(0x2026));
    return unicode_text::u8(cut);
}
}  // namespace

std::string DictationSession::transformLine(const std::string& name, const SessionHooks::TransformOutcome& outcome) {
    using K = SessionHooks::TransformOutcome::Kind;
    const std::string n = fitted(name, transformNameLimit);
    switch (outcome.kind) {
        case K::notRunnable:
        case K::seatsUnavailable: return fitted(outcome.reason, transformNameLimit * 2);
        case K::applied: return n + " applied";
        case K::nothingSelected: return "Select some text first";
        case K::notConfigured: return n + " needs a cloud key";
        case K::refused: return n + " did not run. Your text is unchanged.";
        case K::textChanged: return "Your text changed. Try again.";
    }
    return n;
}

void DictationSession::runTransform(const SessionHooks::TransformRef& transform) {
    safely([] { SessionDisplayHooks::show(); });
    SessionSteps::hudUpdate(fitted(transform.name, transformNameLimit) + "\u2026");
    std::weak_ptr<DictationSession> w = weak();
    auto once = std::make_shared<bool>(false);
    auto shown = [w, once, name = transform.name](SessionHooks::TransformOutcome outcome) {
        if (*once) return;
        *once = true;
        if (outcome.kind != SessionHooks::TransformOutcome::Kind::applied) Stats::record("transform.declined");
        auto self = w.lock();
        if (!self) return;
        SessionSteps::hudUpdate(transformLine(name, outcome));
        self->delayedHide(transformHideDelay);
    };
    try {
        SessionHooks::transformRun(transform, shown);
    } catch (...) {
        shown({SessionHooks::TransformOutcome::Kind::refused, {}});
    }
}

}  // namespace murmelo
