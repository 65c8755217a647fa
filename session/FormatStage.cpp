/*
 * Turns a take's chosen reading into the text to deliver, in two halves joined by the asynchronous
 * cleanup passes. The first half settles the target app, its polish level, the cleanup level and
 * configuration, and the text before the cursor. It writes these back into the take for the
 * passes, then builds the formatted, every-word and said forms. Once the passes answer, the
 * callback picks the text by where it would really land now, applies the target's tone, builds any
 * Tighten offer and flags an empty result before handing it to `done`.
 */
#include "session/FormatStage.h"
#include "session/Guarded.h"

#include "format/Formatter.h"
#include "format/Shadow.h"
#include "format/Style.h"
#include "session/CleanupPasses.h"

namespace murmelo::FormatStage {
namespace {

// A throwing hook yields no front app, and in the cleanup callback no landing counts as landing
// where planned.
std::optional<std::string> front() {
    return guarded([] { return SessionHooks::frontBundle(); }, std::optional<std::string>());
}

}  // namespace

void run(std::shared_ptr<TakeState> take, std::function<void(FormatResult)> done) {
    // Held in a shared pointer so the passes' callback, which may run after `run` returns, fills
    // this same result.
    auto result = std::make_shared<FormatResult>();
    auto& r = *result;
    if (!take->instant) guarded([] { SessionHooks::hudRest(); return 0; }, 0);
    // An instant take keeps the target and level it had at key-up, while other takes ask about the
    // app in front now.
    r.target = take->instant ? std::optional<std::string>(take->instant->target) : front();
    r.level = take->instant ? take->levelAtKeyUp
                            : guarded([&] { return SessionHooks::placeLevel(take->place, r.target); }, PolishLevel::everyWord);
    take->cleanup = cleanupFor(r.level);
    take->config = take->appConfig.effective(r.target).at(take->cleanup);
    if (take->instant) {
        r.preceding = take->instant->before;
    } else if (take->config.smartSpacing) {
        r.preceding = guarded([] { return SessionHooks::precedingText(); }, std::optional<std::string>());
    }
    take->preceding = r.preceding;
    if (take->timing) take->timing->mark("context");

    r.formatted = Formatter::deliverable(take->text, take->segments, take->config, r.preceding);
    // The take's own count, taken before anything else formats with counting on.
    take->substitutions = Formatter::lastSubstitutionCount();
    const std::string input = take->segments.empty() ? take->text : Shadow::closeSegments(take->segments);
    r.everyWord = Formatter::apply(input, take->appConfig.effective(r.target).keepingEveryWord(), r.preceding, false);
    r.said = Style::apply(r.everyWord, take->config, r.target);

    CleanupPasses::run(take, r.formatted, [take, result, done = std::move(done)](std::string cleaned) {
        auto& r = *result;
        r.cleaned = std::move(cleaned);
        std::string chosen = r.cleaned;
        // The hook falls back to true, so a failing comparison treats the cleanup as a change.
        const bool changed = take->cleanup != CleanupLevel::none &&
                             guarded([&] { return SessionHooks::wordsChanged(r.formatted, r.cleaned); }, true);
        if (changed) {
            const auto landing = front();
            if (take->instant || take->draftOpen || !landing || landing == r.target) {
                r.polishKept = true;
            } else {
                // The text would land in another app than planned: its own level decides.
                const auto there =
                    guarded([&] { return SessionHooks::placeLevel(take->place, landing); }, PolishLevel::everyWord);
                if (there == r.level) {
                    r.polishKept = true;
                } else {
                    // When the landing app's level differs from the planned level, an every-word
                    // landing gets the every-word text. Any other landing level gets the pre-pass
                    // formatted text, so the cleanup is dropped.
                    chosen = there == PolishLevel::everyWord ? r.everyWord : r.formatted;
                }
            }
        }
        // The tone is always the planned target's, even when the text lands elsewhere.
        r.delivered = Style::apply(chosen, take->config, r.target);
        // Tighten is offered only when the planned app is still in front, no draft is open and the
        // take has no automation label.
        if (!take->draftOpen && front() == r.target && !take->source) {
            const auto why = guarded(
                [&] { return SessionHooks::tightenWhy(r.said, r.level, take->cleanup, take->routeAtKeyUp); },
                std::optional<std::string>());
            // A reason this build does not know makes no offer.
            if (const auto reason = why ? tightenWhyFromRaw(*why) : std::nullopt) {
                r.tighten = TightenJob{*reason, take->appConfig.vocabulary, r.target,
                                       [config = take->config, preceding = r.preceding, target = r.target](
                                           const std::string& rewrite) {
                                           return Style::apply(Formatter::apply(rewrite, config, preceding, false),
                                                               config, target);
                                       }};
            }
        }
        // An instant take is never flagged empty, because its early words already stand in the
        // field.
        if (!take->instant && r.delivered.empty()) {
            r.empty = true;
        } else {
            if (take->substitutions >= 1)
                guarded([&] { SessionHooks::record("dictionary.applied", 0, take->substitutions); return 0; }, 0);
            if (take->timing) take->timing->mark("format");
        }
        done(std::move(r));
    });
}

}  // namespace murmelo::FormatStage
