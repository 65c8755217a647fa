/*
 * Runs one second reading of a take after key-up and lets the judge decide whether it replaces the
 * words. `start` picks one path: the name-check race, the server wait then cloud, or cloud, or
 * early refine. Each failure falls through to the next hearing until one answers or none is left.
 * Every reply passes `usable` before use. Each path ends in `verdict` or `closeUnread`, both of
 * which call `finish`. Only `verdict` writes to the take. The Run stays alive only through the
 * `shared_from_this` copies held by pending callbacks. Every limit comes from the take's deadline
 * allowance minus its reserves.
 */
#include "session/SecondHearings.h"

#include "core/Utf8.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "session/NameCheckRace.h"
#include "session/SessionWork.h"


#include <algorithm>

namespace murmelo::SecondHearings {
namespace {

// Turns a throwing hook into its fallback value, so a hook failure reads as "no answer" rather
// than ending the run.
template <class F, class R>
R guarded(const F& f, R fallback) {
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

using Reply = Maybe<HearingReply>;

// One run of the stage; every step runs on the main loop.
struct Run : std::enable_shared_from_this<Run> {
    std::shared_ptr<TakeState> take;
    std::function<void()> done;
    double hearingStart = 0;
    // Seconds of audio in the take, read once in `start` and passed to every timeout hook.
    double secs = 0;
    double helperLimit = 0;
    // Fixed in `start`, before any hearing runs, and reused by `cloudTranscription` even when it
    // runs late as a fallback.
    double cloudAllowance = 0;
    double serverLimit = 0;
    // `serverWaitStart` and `serverLimit` let `serverAnswered` tell a full-length wait from an
    // early empty answer.
    double serverWaitStart = 0;
    size_t privacyRules = 0;

    const FinishDeadline& deadline() const { return take->deadline; }
    double allowance(double limit, double reserve) const { return take->deadline.allowance(limit, reserve); }
    // The helper's limit is the smaller of the pass limit and its own timeout, then bounded by the
    // deadline with the hearing reserve kept back.
    double helperAllowance() const {
        return allowance(std::min(FinishDeadline::passLimit, helperLimit), take->hearingReserve);
    }
    double took() const { return platform::Clock::now() - hearingStart; }
    void record(std::string_view id, double seconds = 0) const {
        guarded([&] { SessionHooks::record(id, seconds, 0); return 0; }, 0);
    }
    template <class F>
    void await(double limit, F work, std::function<void(Run&, Reply)> next) {
        // Each pending wait holds the Run, so the Run lives until the last callback has run.
        // Replies are filtered by `usable`, so an empty or malformed answer counts as none.
        auto self = shared_from_this();
        SessionWork::within<HearingReply>(limit, std::move(work), [self, next = std::move(next)](Reply r) {
            next(*self, usable(std::move(r)));
        });
    }
    // What a hearing is given: copies, so a late hearing never reads the take's state.
    Samples samples() const { return take->samples; }

    void start() {
        hearingStart = platform::Clock::now();
        secs = take->audioSeconds();
        helperLimit = guarded([&] { return SessionHooks::refinerTimeout(secs); }, 0.0);
        // Precedence: the name check first; then cloud, through the server wait when a studio
        // result exists; otherwise early refine.
        if (take->nameCheck) return race();
        if (take->cloud) {
            // `cloudFallbackReserve` is kept back on top of the hearing reserve so a fallback
            // hearing still has time after the cloud fails.
            cloudAllowance = allowance(guarded([&] { return SessionHooks::cloudTimeout(secs); }, 0.0),
                                       take->hearingReserve + FinishDeadline::cloudFallbackReserve);
            if (take->studio) return serverWait();
            return cloudTranscription();
        }
        earlyRefine();
    }

    // The name check races this Mac's reading.
    void race() {
        const double nameLimit = guarded([&] { return SessionHooks::nameCheckTimeout(secs); }, 0.0);
        // Example: nameLimit 4, passLimit 3, helperLimit 2 → max(4, min(3, 2)) = 4, plus the
        // grace, then bounded by the allowance.
        const double raceLimit =
            allowance(SessionHooks::nameCheckGrace +
                          std::max(nameLimit, std::min(FinishDeadline::passLimit, helperLimit)),
                      take->hearingReserve);
        // If the screen throws, 1 is used, so a failed screen counts as having rules and
        // suppresses the win records.
        privacyRules = guarded([&] { return SessionHooks::nameCheckScreen(take->text).size(); }, size_t{1});
        const double localLimit = std::min({raceLimit, FinishDeadline::passLimit, helperLimit});
        const double cloudLimit = std::min(raceLimit, guarded([&] { return SessionHooks::cloudTimeout(secs); }, 0.0));
        auto online = [s = samples(), heard = take->text, vocab = take->config.vocabulary,
                       limit = std::min(raceLimit, nameLimit)](const Cancel& c) {
            return SessionHooks::nameCheckTranscribe(s, heard, vocab, limit, c);
        };
        // This Mac's side tries early finish, then the helper when ready, then cloud
        // transcription, each under its own limit; a cancel after early finish stops the chain.
        auto local = [s = samples(), hint = take->hint, lang = take->language, heard = take->text,
                      vocab = take->config.vocabulary, localLimit, cloudLimit](const Cancel& c) -> Reply {
            if (auto r = SessionHooks::earlyFinish(s, hint, localLimit, c)) return r;
            if (c.cancelled()) return std::nullopt;
            if (SessionHooks::refinerReady()) return SessionHooks::refine(s, hint, lang, localLimit, c);
            if (SessionHooks::cloudAvailable()) return SessionHooks::cloudTranscribe(s, hint, lang, cloudLimit, heard, vocab, c);
            return std::nullopt;
        };
        auto self = shared_from_this();
        NameCheckRace::run(raceLimit, SessionHooks::nameCheckGrace, std::move(online), std::move(local),
                           [self](Reply reply, bool online) {
                               auto& run = *self;
                               // Wins are counted only for takes with no screening rules and at
                               // least 4000 samples.
                               if (run.privacyRules == 0 && run.take->samples.size() >= 4000)
                                   run.record(online ? "refine.namecheck.won" : "refine.namecheck.local.won");
                               reply = usable(std::move(reply));
                               if (reply) return run.verdict(*reply, online);
                               run.closeUnread();
                           });
    }

    // The hearing server's answer to the race of key-up.
    void serverWait() {
        serverLimit = std::min(guarded([&] { return SessionHooks::studioLateLimit(secs); }, 0.0), cloudAllowance);
        serverWaitStart = platform::Clock::now();
        auto studio = take->studio;
        await(serverLimit, [studio](const Cancel& c) { return studio->result ? studio->result(c) : std::nullopt; },
              [](Run& run, Reply r) { run.serverAnswered(std::move(r)); });
    }
    void serverAnswered(Reply reply) {
        if (reply) {
            record("refine.cloud");
            return verdict(*reply, true);
        }
        // Only a wait that lasted its whole limit gives the server up; an empty early answer does not.
        if (platform::Clock::now() - serverWaitStart >= serverLimit - 0.02) {
            guarded([&] { if (take->studio->cancel) take->studio->cancel(); return 0; }, 0);
            guarded([&] { SessionHooks::serverGaveUp(); return 0; }, 0);
            record("studiofirst.gaveup");
        }
        const auto refusal = guarded([&] { return take->studio->refusal ? take->studio->refusal() : std::nullopt; },
                                     std::optional<std::string>());
        // When the server's refusal settles the take, no other hearing is tried.
        if (guarded([&] { return SessionHooks::studioSettles(refusal, take->text); }, false)) {
            record("studiofirst.settled");
            return closeUnread();
        }
        if (guarded([&] { return SessionHooks::openAIAvailable(); }, false)) return cloudTranscription();
        nameCheckFallback();
    }

    // Cloud transcription within the allowance fixed before the first hearing.
    void cloudTranscription() {
        await(cloudAllowance,
              [s = samples(), hint = take->hint, lang = take->language, limit = cloudAllowance, heard = take->text,
               vocab = take->config.vocabulary](const Cancel& c) {
                  return SessionHooks::cloudTranscribe(s, hint, lang, limit, heard, vocab, c);
              },
              [](Run& run, Reply r) {
                  if (r) {
                      run.record("refine.cloud");
                      return run.verdict(*r, true);
                  }
                  // Without a server race the helper follows directly, never the name check.
                  if (run.take->studio) return run.nameCheckFallback();
                  run.helperFallback();
              });
    }

    // Unavailable name check leads straight to the helper; its allowance keeps the cloud fallback
    // reserve back like the cloud's.
    void nameCheckFallback() {
        if (!guarded([&] { return SessionHooks::nameCheckReady(); }, false)) return helperFallback();
        const double limit = allowance(guarded([&] { return SessionHooks::nameCheckTimeout(secs); }, 0.0),
                                       take->hearingReserve + FinishDeadline::cloudFallbackReserve);
        await(limit,
              [s = samples(), heard = take->text, vocab = take->config.vocabulary, limit](const Cancel& c) {
                  return SessionHooks::nameCheckTranscribe(s, heard, vocab, limit, c);
              },
              [](Run& run, Reply r) {
                  if (!r) return run.helperFallback();
                  run.record("refine.namecheck.fallback");
                  run.record("refine.cloud");
                  run.verdict(*r, true);
              });
    }

    void helperFallback() {
        // Without a ready helper the chain ends unread.
        if (!guarded([&] { return SessionHooks::refinerReady(); }, false)) return closeUnread();
        record("refine.cloud.fellback");
        helper();
    }

    void helper() {
        const double limit = helperAllowance();
        await(limit,
              [s = samples(), hint = take->hint, lang = take->language, limit](const Cancel& c) {
                  return SessionHooks::refine(s, hint, lang, limit, c);
              },
              [](Run& run, Reply r) {
                  if (r) return run.verdict(*r, false);
                  run.closeUnread();
              });
    }

    void earlyRefine() {
        const double limit = helperAllowance();
        await(limit,
              [s = samples(), hint = take->hint, limit](const Cancel& c) {
                  return SessionHooks::earlyFinish(s, hint, limit, c);
              },
              [](Run& run, Reply r) {
                  if (r) {
                      run.record("refine.early");
                      return run.verdict(*r, false);
                  }
                  // A fresh allowance, no readiness test: the helper answers nothing when it is not ready.
                  run.helper();
              });
    }

    void closeUnread() {
        // Marks a finish that came within 0.2 s of the hearing reserve, so that deadline passes
        // can be counted.
        if (deadline().remaining() <= take->hearingReserve + 0.2) record("finish.deadline.pass");
        record("refine.unanswered", took());
        finish();
    }

    void verdict(const HearingReply& reply, bool cloudMark) {
        // A judge that throws yields "use: false", so the take keeps its own words.
        const auto v = guarded(
            [&] { return SessionHooks::judge(take->text, reply.text, take->hint, secs); },
            HearingVerdict{false, "judge-failed"});
        // The judge's text must itself pass `usable`; otherwise the take keeps its words.
        const auto usedText = v.use ? usable(v.text) : std::nullopt;
        if (!usedText) {
            record("refine.kept", took());
            return finish();
        }
        // The reading replaces the whole text as one segment, with a receipt naming who heard it.
        take->text = *usedText;
        take->segments = {*usedText};
        take->receipt = HeardReceipt{reply.by, reply.onMac, std::nullopt};
        take->heardInCloud = cloudMark;
        record("refine.applied", took());
        finish();
    }

    void finish() {
        if (take->timing) take->timing->mark("refine");
        // `done` is moved out before the call, so any later `finish` finds it empty and calls
        // nothing.
        auto d = std::move(done);
        if (d) d();
    }
};

}  // namespace

Maybe<std::string> usable(const std::string& text) {
    // The length is checked in bytes before the UTF-8 scan. Example: "  \n" is well formed but
    // trims to empty, so it yields nothing.
    if (text.size() > longestAnswer || !isWellFormedUtf8(text)) return std::nullopt;
    if (unicode_text::trimWhitespace(text).empty()) return std::nullopt;
    return text;
}

Maybe<HearingReply> usable(Maybe<HearingReply> reply) {
    if (!reply || !usable(reply->text)) return std::nullopt;
    return reply;
}

void run(std::shared_ptr<TakeState> take, std::function<void()> done) {
    // The Run's only owner here is `r`; after `start` it survives only through the callbacks it
    // has handed out.
    auto r = std::make_shared<Run>();
    r->take = std::move(take);
    r->done = std::move(done);
    r->start();
}

}  // namespace murmelo::SecondHearings
