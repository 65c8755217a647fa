// The running side of type-as-you-speak: the catch-up job, the field checks, finish, settle, retract.
#include "delivery/Injector.h"
#include "delivery/InstantText.h"
#include "delivery/LiveTyping.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "format/FormatterConfig.h"
#include "format/Style.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace murmelo {

namespace {
using unicode_text::units;
using unicode_text::utf8;
// Every job passed here runs later on the main loop, never inside the caller.
void later(std::function<void()> job) { platform::RunLoop::main().post(std::move(job)); }

// Asks `look` at once and then every interval until it holds or `seconds` have passed since now.
void pollUntil(std::function<bool()> look, double seconds, std::function<void(bool)> done) {
    // The deadline is fixed once, so the whole chain of looks spans at most `seconds`, however
    // long each look takes.
    const double deadline = platform::Clock::monotonic() + seconds;
    // The closure holds a shared pointer to itself, which keeps the chain alive between timers;
    // clearing it below breaks that cycle.
    auto again = std::make_shared<std::function<void()>>();
    *again = [look, deadline, done, again] {
        const bool holds = look();
        // At the deadline the last look's answer is reported, so a field that comes right on the
        // final look still counts.
        if (holds || platform::Clock::monotonic() >= deadline) {
            // Ending the chain destroys this closure: keep what is still needed first.
            auto answer = done;
            auto keep = again;
            *keep = nullptr;
            return answer(holds);
        }
        // A timer that fires after the chain was cleared finds an empty function and does nothing.
        platform::RunLoop::main().postAfter(LiveTyping::lookInterval, [again] {
            if (*again) (*again)();
        });
    };
    (*again)();
}
}  // namespace

std::shared_ptr<LiveTyping> LiveTyping::make(InstantStart start, std::optional<std::u16string> before, Format format) {
    return std::make_shared<LiveTyping>(std::move(start), std::move(before), std::move(format));
}

std::shared_ptr<LiveTyping> LiveTyping::begin(const FormatterConfig& config, std::function<CleanupLevel()> level) {
    if (!Prefs::typeAsYouSpeak()) return nullptr;
    auto start = InstantText::begin(false);
    if (!start || start->selection.length != 0) return nullptr;
    const FormatterConfig effective = config.effective(start->bundle);
    std::optional<std::u16string> before;
    // Only with smart spacing is the text before the insertion point read and handed to the
    // formatter.
    if (effective.smartSpacing) before = start->preceding();
    const std::string bundle = start->bundle;
    std::optional<std::string> preceding;
    if (before) preceding = utf8(*before);
    // The level is asked on each call and falls back to none without a level function. Pieces are
    // joined raw, made deliverable, styled for the target bundle and turned into UTF-16 units.
    Format format = [effective, level, preceding, bundle](const std::vector<std::string>& pieces) {
        const FormatterConfig at = effective.at(level ? level() : CleanupLevel::none);
        std::string raw;
        for (const auto& p : pieces) raw += p;
        const std::string text = Formatter::deliverable(raw, pieces, at, preceding);
        return units(Style::apply(text, at, bundle));
    };
    return make(std::move(*start), std::move(before), std::move(format));
}

void LiveTyping::advance(const std::vector<std::string>& segments) {
    // A list no longer than the last is dropped: with three pieces known, a repeat of three
    // changes nothing.
    if (stopped || segments.size() <= latest_.size()) return;
    latest_ = segments;
    // A running job re-reads latest_ when it loops, so the new pieces are not lost.
    if (running_) return;
    running_ = true;
    // Needs the object to be owned by a shared pointer, as make does; the copy keeps it alive
    // until the step runs.
    auto self = shared_from_this();
    later([self] { self->step(); });
}

void LiveTyping::step() {
    while (!stopped && handled_ < latest_.size()) {
        // Marked handled before formatting. Pieces that arrive while the field is checked leave
        // handled_ below the list size and cause another pass.
        handled_ = latest_.size();
        std::u16string formatted = format_ ? format_(latest_) : std::u16string();
        // Nothing changed, so the loop ends unless more pieces came in.
        if (formatted == typed) continue;
        auto self = shared_from_this();
        checkField([self, formatted = std::move(formatted)](bool ok) {
            // Taken back while the field was looked at: nothing more is typed.
            if (self->stopped) return self->jobEnded();
            if (!ok) {
                self->stop();
                return self->jobEnded();
            }
            const size_t p = commonPrefix(self->typed, formatted);
            // The typed text is still the whole beginning, so only the new ending is typed into
            // the recorded process.
            if (p == self->typed.size()) {
                platform::NotificationCenter::defaultCenter().post(Injector::inserted);
                Injector::typeText(utf8(formatted.substr(p)), static_cast<pid_t>(self->start_.pid), 0);
                self->typed = formatted;
                Stats::record("live.typed", 0, 0);
                // Calling step again picks up pieces that came during the check, or ends the job.
                return self->step();
            }
            self->rewrite(p, formatted);
        });
        return;
    }
    jobEnded();
}

void LiveTyping::rewrite(size_t p, std::u16string formatted) {
    auto self = shared_from_this();
    InstantText::anchor(start_, typed, [self, p, formatted = std::move(formatted)](InstantText::Found found) {
        if (self->stopped) return self->jobEnded();
        // The field must still hold exactly what was typed. A missing anchor or one of another
        // length stops the take for good.
        if (found.kind != InstantText::Found::Kind::anchored || !found.anchor ||
            found.anchor->range.length != static_cast<int64_t>(self->typed.size())) {
            self->stop();
            return self->jobEnded();
        }
        InstantAnchor tail = *found.anchor;
        // Narrows the anchor to the changed ending: a 12-unit anchor at location L with p = 11
        // becomes one unit at L + 11.
        tail.range.location += static_cast<int64_t>(p);
        tail.range.length -= static_cast<int64_t>(p);
        InstantText::swap(tail, formatted.substr(p), false, [self, formatted](std::string word) {
            // Only an outcome word beginning with "swapped" counts as done; any other word stops
            // the take.
            if (word.rfind("swapped", 0) != 0) {
                self->stop();
                return self->jobEnded();
            }
            self->typed = formatted;
            Stats::record("live.rewrote", 0, 0);
            self->step();
        });
    });
}

void LiveTyping::checkField(std::function<void(bool)> then) {
    // With nothing typed, the field is looked at once, synchronously, for being untouched since
    // the start.
    if (typed.empty()) return then(InstantText::untouched(start_));
    // Copies, so every look compares against the text typed as of this call.
    const InstantStart s = start_;
    const std::u16string t = typed;
    pollUntil([s, t] { return InstantText::holds(s, t); }, settleSeconds, std::move(then));
}

void LiveTyping::stop() {
    stopped = true;
    Stats::record("live.stopped", 0, 0);
}

void LiveTyping::jobEnded() {
    running_ = false;
    // Waiters are moved out and the member cleared, then each is posted, so each runs later on the
    // main loop with running_ already false.
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& w : waiters) later(std::move(w));
}

void LiveTyping::whenIdle(std::function<void()> then) {
    // Even when idle the callback is posted, so callers always get it later, never inside this
    // call.
    if (!running_) return later(std::move(then));
    idleWaiters_.push_back(std::move(then));
}

void LiveTyping::finish(std::function<void()> done) {
    auto self = shared_from_this();
    whenIdle([self, done] {
        // Set only once the job is idle, so every piece handed over before finish is handled
        // first.
        self->stopped = true;
        if (done) done();
    });
}

void LiveTyping::settled(std::function<void(bool)> done) {
    if (typed.empty()) {
        const bool same = InstantText::untouched(start_);
        // The answer is posted so done never runs inside this call.
        return later([done, same] { done(same); });
    }
    const InstantStart s = start_;
    const std::u16string t = typed;
    pollUntil([s, t] { return InstantText::holds(s, t); }, settleSeconds,
              [done](bool ok) { later([done, ok] { done(ok); }); });
}

void LiveTyping::retract(std::function<void(std::string)> done) {
    // No new words from now on; a step already under way ends before it types.
    stopped = true;
    auto self = shared_from_this();
    whenIdle([self, done] {
        self->stopped = true;
        // Nothing was typed this take, so nothing needs taking back.
        if (self->typed.empty()) return done("nothing");
        InstantText::anchor(self->start_, self->typed, [self, done](InstantText::Found found) {
            // The typed text cannot be found: it stays in the field and the take is recorded as
            // kept.
            if (found.kind != InstantText::Found::Kind::anchored || !found.anchor) {
                Stats::record("live.kept", 0, 0);
                return done("moved-on");
            }
            // Swapping the found range for an empty text deletes it.
            InstantText::swap(*found.anchor, u"", false, [self, done](std::string word) {
                const bool gone = word.rfind("swapped", 0) == 0;
                Stats::record(gone ? "live.retracted" : "live.kept", 0, 0);
                // Taken back: nothing of this take stands in the field any more.
                if (gone) self->typed.clear();
                // The caller gets the swap's own outcome word, success or not.
                done(word);
            });
        });
    });
}

}  // namespace murmelo
