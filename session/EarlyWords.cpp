/*
 * Puts a take's words into the field before the final text is ready. `run` takes the
 * type-as-you-speak path when a live writer exists, and otherwise goes straight to instant text.
 * The live path finishes the writer, takes the words back under a draft, or tops up what was
 * typed; when the writer typed nothing, it falls through to instant text. Run keeps itself alive
 * by capturing shared_from_this in each asynchronous callback, and every path finishes with end().
 * Both paths that leave words in the field fill take->instant through keep().
 */
#include "session/EarlyWords.h"
#include "session/Guarded.h"

#include "core/Prefs.h"
#include "delivery/Injector.h"
#include "delivery/InstantText.h"
#include "delivery/LiveTyping.h"
#include "format/Formatter.h"
#include "format/Style.h"
#include "format/UnicodeText.h"
#include "platform/NotificationCenter.h"
#include "session/SessionDisplayHooks.h"

namespace murmelo::EarlyWords {
namespace {
using unicode_text::units;
using unicode_text::utf8;

void record(std::string_view id) {
    // Any throw from the record hook is swallowed.
    guarded([&] { SessionHooks::record(id, 0, 0); return 0; }, 0);
}

struct Run : std::enable_shared_from_this<Run> {
    std::shared_ptr<TakeState> take;
    Input in;
    std::function<void()> done;

    void end() {
        // `done` is moved out and cleared before it runs, so a second call to end() does nothing.
        auto d = std::move(done);
        done = nullptr;
        if (d) d();
    }

    // The record of words now in the field, and its anchor search.
    void keep(const InstantStart& start, const std::string& first, const std::optional<std::string>& before,
              bool complete, bool atKeyUp) {
        // first_at is the number of seconds from key-up to the moment the early words were in
        // place.
        if (take->timing) take->timing->note("first_at", take->timing->elapsed());
        record("instant.typed");
        InstantRecord r;
        r.start = start;
        r.first = first;
        r.target = start.bundle;
        r.before = before;
        r.anchor = AnchorTask::start(start, first);
        r.complete = complete;
        r.typedAtKeyUp = atKeyUp;
        take->instant = std::move(r);
        // The display hides early only for complete words while no newer take is recording; a
        // missing busy check counts as not busy.
        const bool busy = in.busy && guarded([&] { return in.busy(); }, false);
        if (!busy && complete) {
            guarded([] { SessionDisplayHooks::hide(); return 0; }, 0);
            take->hiddenEarly = true;
        }
    }

    // ---- type-as-you-speak ----
    void live() {
        auto self = shared_from_this();
        in.live->finish([self] {
            auto& o = *self;
            if (o.in.draftShown && !o.in.live->typed.empty())
                return o.in.live->retract([self](std::string) { self->afterRetract(); });
            o.afterRetract();
        });
    }
    void afterRetract() {
        // The live writer typed nothing, so instant text gets its chance.
        if (in.live->typed.empty()) {
            record("live.none");
            return instant();
        }
        // Words left typed under a draft stay as they are; the draft has the take.
        if (in.draftShown || in.silent) return end();
        const InstantStart start = in.live->start();
        std::optional<std::string> before;
        if (in.live->before()) before = utf8(*in.live->before());
        const std::string words = guarded([&] { return formatted(*take, start.bundle, before, in.raw, in.segments); },
                                          std::string());
        auto self = shared_from_this();
        // The rest is typed only when the writer reports that it caught up. `complete` then holds
        // only if the typed words plus the rest equal the formatted words exactly, so a rest that
        // failed or was skipped leaves it false.
        in.live->settled([self, start, before, words](bool caughtUp) {
            auto& o = *self;
            const std::u16string typed = o.in.live->typed;
            std::string first = utf8(typed);
            const auto rest = caughtUp ? LiveTyping::delta(typed, units(words)) : std::nullopt;
            if (rest && !rest->empty()) {
                const std::string more = utf8(*rest);
                bool threw = false;
                try {
                    platform::NotificationCenter::defaultCenter().post(Injector::inserted);
                    Injector::typeText(more, start.pid, 0);
                } catch (...) {
                    threw = true;
                }
                // A rest that could not be typed leaves the field as the writer left it.
                if (!threw) {
                    first += more;
                    record("injection.typed");
                }
            }
            if (o.take->timing) o.take->timing->tag("live", "typed");
            // Nothing is in the field, so no instant record is kept.
            if (first.empty()) return o.end();
            o.keep(start, first, before, first == words, false);
            o.end();
        });
    }

    // ---- instant text ----
    void instant() {
        const bool blank = unicode_text::trimWhitespace(std::string_view(in.raw)).empty();
        // Instant text is skipped under a draft, for a silent take, when nothing later can change
        // the words, for blank words, or when the take's late inserts are claimed.
        if (in.draftShown || in.silent || !in.mayChange || blank || in.claimed) return end();
        const auto start = guarded([] { return InstantText::begin(false); }, std::optional<InstantStart>());
        if (!start) return end();
        const FormatterConfig config = take->appConfig.effective(start->bundle).at(cleanupFor(take->levelAtKeyUp));
        std::optional<std::string> before;
        // The text before the insertion point is read only when smart spacing is on; otherwise
        // formatting gets no preceding text.
        if (config.smartSpacing) before = utf8(start->preceding());
        const std::string words = guarded([&] { return formatted(*take, start->bundle, before, in.raw, in.segments); },
                                          std::string());
        if (words.empty()) return end();
        const auto mode = Injector::route(words, Prefs::injection());
        // If insert throws, no instant record is kept, so delivery treats the take as an ordinary
        // one.
        try {
            Injector::insert(words, mode);
        } catch (...) {
            // Nothing typed for sure: the take is delivered the ordinary way.
            return end();
        }
        record(mode == InjectionMode::paste ? "injection.pasted" : "injection.typed");
        // Instant words are always the full formatted text, typed at key-up.
        keep(*start, words, before, true, true);
        end();
    }
};

}  // namespace

std::string formatted(const TakeState& take, const std::string& bundle, const std::optional<std::string>& before,
                      const std::string& raw, const std::vector<std::string>& segments) {
    const FormatterConfig config = take.appConfig.effective(bundle).at(cleanupFor(take.levelAtKeyUp));
    // The raw words are made deliverable using the preceding text, and then the app's style is
    // applied on top.
    return Style::apply(Formatter::deliverable(raw, segments, config, before), config, bundle);
}

void run(std::shared_ptr<TakeState> take, Input in, std::function<void()> done) {
    auto r = std::make_shared<Run>();
    r->take = std::move(take);
    r->in = std::move(in);
    r->done = std::move(done);
    // Only one of the two paths starts; the live path can still fall through to instant() on its
    // own.
    if (r->in.live) return r->live();
    r->instant();
}

}  // namespace murmelo::EarlyWords
