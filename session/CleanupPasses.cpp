/*
 * Runs a finished take's text through a fixed chain of cleanup stages: on-device cleanup, own-key
 * repunctuation, the polish limit and tidy-rule decisions, one polish by the key-up route, then
 * the medium rewrite. Each stage calls the next once its work ends or times out. A Run object
 * carries the current text, the status tag and the polish limit between stages, and is kept alive
 * by the shared_ptr that each pending callback captures. Every model answer must pass
 * SecondHearings::usable and is reformatted before it replaces the text; a declined or late stage
 * leaves the text as it was. done receives the final text once.
 */
#include "session/CleanupPasses.h"
#include "session/Guarded.h"

#include "format/Formatter.h"
#include "platform/Clock.h"
#include "session/SecondHearings.h"
#include "session/SessionWork.h"

#include <algorithm>

namespace murmelo::CleanupPasses {
namespace {

using Text = Maybe<std::string>;

// status is the value written to the "cleanup" timing tag; polishLimit is the time in seconds
// given to the polish stage.
struct Run : std::enable_shared_from_this<Run> {
    std::shared_ptr<TakeState> take;
    std::function<void(std::string)> done;
    std::string current;
    double polishLimit = 0;
    bool alreadyClean = false;
    bool rulesSettled = false;
    std::string status;
    double polishStart = 0;

    CleanupLevel level() const { return take->cleanup; }
    const Words& vocabulary() const { return take->config.vocabulary; }
    // guarded swallows a failing record; the dummy 0 is only there because guarded needs a return
    // value.
    void record(std::string_view id) const {
        guarded([&] { SessionHooks::record(id, 0, 0); return 0; }, 0);
    }
    // A model answer never goes in raw: it is formatted like the take's own words.
    std::string reformat(const std::string& answer, bool counted) {
        std::string out = Formatter::apply(answer, take->config, take->preceding, counted);
        // Only counted passes (local and repunctuation) update the substitution count; later
        // passes leave it alone.
        if (counted) take->substitutions = Formatter::lastSubstitutionCount();
        return out;
    }
    // Each stage waits up to limit seconds; a missing or unusable answer reaches next as nullopt,
    // and self keeps the Run alive until then.
    void await(double limit, std::function<Text(const Cancel&)> work, std::function<void(Run&, Text)> next) {
        auto self = shared_from_this();
        SessionWork::within<std::string>(limit, std::move(work), [self, next = std::move(next)](Text t) {
            next(*self, t ? SecondHearings::usable(*t) : std::nullopt);
        });
    }

    // 1. On-device cleanup.
    void local() {
        // Skipped when on-device cleanup is not wanted or the level is none; the allowance asks
        // for 4 seconds, plus extra when cloud cleanup fits in the budget.
        if (!take->wantsLocalCleanup || level() == CleanupLevel::none) return repunctuation();
        const double a = take->deadline.allowance(4.0, take->cloudCleanupInBudget ? FinishDeadline::cloudCleanupExtra : 0);
        // With no time left the model is not called and the deadline is recorded.
        if (a == 0) {
            record("finish.deadline.cleanup");
            return localEnd();
        }
        await(a, [t = current, v = vocabulary(), a](const Cancel& c) { return SessionHooks::localPolish(t, v, a, c); },
              [](Run& run, Text answer) {
                  if (answer) {
                      run.current = run.reformat(*answer, true);
                      run.record("cleanup.local.applied");
                  } else {
                      run.record("cleanup.local.declined");
                  }
                  run.localEnd();
              });
    }
    void localEnd() {
        // The deadline is only recorded here; repunctuation still runs and checks its own
        // allowance.
        if (take->deadline.remaining() < FinishDeadline::stageFloor) record("finish.deadline.cleanup");
        repunctuation();
    }

    // 2. Own-key repunctuation, at every cleanup level.
    void repunctuation() {
        if (!take->wantsCloudCleanup) return limits();
        const double c = take->deadline.allowance(6.0, 0);
        // A hook that throws counts as unconfigured, and either case declines without calling the
        // model.
        if (!guarded([] { return SessionHooks::polishConfigured(); }, false) || c <= 0) {
            record("polish.cloud.declined");
            return limits();
        }
        await(c, [t = current, c](const Cancel& cancel) { return SessionHooks::polishClean(t, c, cancel); },
              [](Run& run, Text answer) {
                  if (answer) {
                      run.current = run.reformat(*answer, true);
                      run.record("polish.cloud.applied");
                  } else {
                      run.record("polish.cloud.declined");
                  }
                  run.limits();
              });
    }

    // 3.-6. The polish limit, the already-clean test, the status and the tidy rules.
    void limits() {
        // The seats route sizes its limit from the word count; the other routes use the deadline's
        // allowance of 8 seconds.
        if (take->routeAtKeyUp == PolishRoute::seats) {
            const int words = static_cast<int>(guarded([&] { return SessionHooks::tidyWords(current); }, Words{}).size());
            polishLimit = guarded([&] { return SessionHooks::polishLimit(level(), words); }, 0.0);
        } else {
            polishLimit = take->deadline.allowance(8.0, 0);
        }
        if (take->claimTake) {
            // The fallback currentTake + 1 makes a failing hook look like a newer take, so the
            // limit drops to 0.
            if (*take->claimTake != guarded([] { return SessionHooks::currentTake(); }, *take->claimTake + 1)) {
                polishLimit = 0;  // the person has moved on to a newer take
            } else if (take->serverAnswered) {
                const double now = take->timing ? take->timing->elapsed() : 0;
                // After a server answer the limit is also capped by the cleanup time left since
                // answerAt.
                polishLimit =
                    std::min(polishLimit, guarded([&] { return SessionHooks::cleanupLeft(take->answerAt, now); }, 0.0));
            }
        }
        const bool polished = level() == CleanupLevel::polished;
        const bool medium = level() == CleanupLevel::medium;
        if (polished && take->heardInCloud && guarded([&] { return SessionHooks::tidyAlreadyClean(current); }, false)) {
            alreadyClean = true;
            record("cleanup.polished.skipped");
        }
        status = polished ? "not-needed" : "off";
        const bool rulesOn = guarded([] { return SessionHooks::tidyRulesOn(); }, false);
        // A studio-settled take with rules off is settled without a polish, and rulesSettled also
        // stops the medium rewrite.
        if (!alreadyClean && take->studioSettled && (polished || medium) && !rulesOn) {
            status = "skipped";
            rulesSettled = true;
        } else if (polished && !alreadyClean) {
            status = "skipped";
            if (rulesOn && (take->heardInCloud || take->studioSettled)) {
                const auto result = guarded([&] { return SessionHooks::tidyRules(current); }, Maybe<TidyRulesResult>());
                const auto ruled = result ? SecondHearings::usable(result->text) : std::nullopt;
                // The rule text is used if it is usable and either the take is studio-settled or
                // no reasons were given; otherwise the reasons are joined, e.g. {"a","b"} gives
                // "a+b" as cleanup_why.
                if (result && ruled && (take->studioSettled || result->reasons.empty())) {
                    current = *ruled;
                    record("cleanup.rules");
                    status = result->reasons.empty() ? "rules" : "skipped";
                    rulesSettled = true;
                } else if (result && !result->reasons.empty() && take->timing) {
                    std::string why;
                    for (const auto& r : result->reasons) why += (why.empty() ? "" : "+") + r;
                    take->timing->tag("cleanup_why", why);
                }
            }
            // "late" is provisional: the polish stage overwrites it with its outcome, and it stays
            // only if no answer comes in time.
            if (!rulesSettled) status = take->routeAtKeyUp != PolishRoute::none && polishLimit > 0 ? "late" : "skipped";
        }
        // Marks when polishing began so the key route can tell a quick decline from a timeout.
        polishStart = platform::Clock::now();
        polish();
    }

    // 7. One polish by the route of key-up.
    void polish() {
        const bool polished = level() == CleanupLevel::polished;
        const bool medium = level() == CleanupLevel::medium;
        if (take->routeAtKeyUp == PolishRoute::seats && ((polished && !alreadyClean) || medium) && !rulesSettled &&
            polishLimit > 0) {
            auto self = shared_from_this();
            // The wait allows seatsOverrun beyond the limit the hook itself is given.
            SessionWork::within<SeatsOutcome>(
                polishLimit + seatsOverrun,
                [t = current, l = level(), v = vocabulary(), limit = polishLimit](const Cancel& c) -> Maybe<SeatsOutcome> {
                    return SessionHooks::seats(t, l, v, limit, c);
                },
                [self](Maybe<SeatsOutcome> outcome) {
                    auto& run = *self;
                    // No outcome at all is treated as late.
                    const auto kind = outcome ? outcome->kind : SeatsOutcome::Kind::late;
                    const auto text = outcome && kind == SeatsOutcome::Kind::applied ? SecondHearings::usable(outcome->text)
                                                                                     : std::nullopt;
                    if (kind == SeatsOutcome::Kind::applied && text) {
                        run.current = run.reformat(*text, false);
                        run.status = "done";
                        run.record("polish.auto.applied");
                    } else if (kind == SeatsOutcome::Kind::applied || kind == SeatsOutcome::Kind::declined) {
                        run.status = "declined";
                        run.record("polish.auto.declined");
                    } else if (kind == SeatsOutcome::Kind::late) {
                        run.status = "late";
                        run.record("polish.auto.late");
                    } else {
                        run.status = "skipped";
                    }
                    run.mediumRewrite();
                });
            return;
        }
        if (take->routeAtKeyUp == PolishRoute::key && polished && !alreadyClean && !rulesSettled && polishLimit > 0) {
            await(polishLimit,
                  [t = current, v = vocabulary(), limit = polishLimit](const Cancel& c) {
                      return SessionHooks::tidyClean(t, v, limit, c);
                  },
                  [](Run& run, Text answer) {
                      if (answer) {
                          run.current = run.reformat(*answer, false);
                          run.record("cleanup.polished.applied");
                          run.status = "done";
                      } else if (run.status == "late" &&
                                 platform::Clock::now() - run.polishStart < run.polishLimit - 0.02) {
                          run.status = "declined";
                      }
                      run.mediumRewrite();
                  });
            return;
        }
        mediumRewrite();
    }

    // 8.-9. The cleanup tag, then the medium rewrite with the own key.
    void mediumRewrite() {
        // The tag is written before the medium rewrite, so the rewrite's result never shows in it.
        if (take->timing) take->timing->tag("cleanup", status);
        if (take->routeAtKeyUp != PolishRoute::key || level() != CleanupLevel::medium) return finish();
        // The smaller of the 8-second allowance and the medium limit; a failing hook gives 0 and
        // so declines.
        const double limit = std::min(take->deadline.allowance(8.0, 0),
                                      guarded([] { return SessionHooks::polishLimit(CleanupLevel::medium, 0); }, 0.0));
        // The !(limit > 0) form also declines a NaN limit.
        if (rulesSettled || !(limit > 0)) {
            record("cleanup.medium.declined");
            return finish();
        }
        await(limit,
              [t = current, v = vocabulary(), limit](const Cancel& c) { return SessionHooks::rewrite(t, v, limit, c); },
              [](Run& run, Text answer) {
                  if (answer) {
                      run.current = run.reformat(*answer, false);
                      run.record("cleanup.medium.applied");
                  } else {
                      run.record("cleanup.medium.declined");
                  }
                  run.finish();
              });
    }

    void finish() {
        // done is moved out first, so the final text is delivered at most once.
        auto d = std::move(done);
        if (d) d(current);
    }
};

}  // namespace

// Starts the chain at on-device cleanup; done may be called later on the work callbacks rather
// than before this returns.
void run(std::shared_ptr<TakeState> take, std::string formatted, std::function<void(std::string)> done) {
    auto r = std::make_shared<Run>();
    r->take = std::move(take);
    r->current = std::move(formatted);
    r->done = std::move(done);
    r->local();
}

}  // namespace murmelo::CleanupPasses
