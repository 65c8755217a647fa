/*
 * Opens the finishing of a take: `run` builds a TakeState from FinishArgs, waits briefly for the
 * polish place, then fixes the level, routes, switches and deadline. From there control goes
 * through an optional wait for a studio answer, the early words (EarlyWords::run), an optional
 * second hearing (SecondHearings::run), and finally FormatStage, whose result goes to `done`
 * together with the take. Open owns the args and the take, and keeps itself alive by capturing
 * shared_from_this in each posted step. The flags `instant`, `serverUsed` and take->studioSettled,
 * set along the way, decide whether the second hearing runs.
 */
#include "session/FinishOpening.h"
#include "session/Guarded.h"

#include "core/Prefs.h"
#include "delivery/Finish.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "session/EarlyWords.h"
#include "session/SecondHearings.h"
#include "session/SessionWork.h"
#include "speech/CloudSpeechEncoders.h"

#include <algorithm>

#include <cstdio>

namespace murmelo::FinishOpening {
namespace {

void record(std::string_view id, double seconds = 0) {
    // Any throw from the record hook is swallowed.
    guarded([&] { SessionHooks::record(id, seconds, 0); return 0; }, 0);
}

struct Open : std::enable_shared_from_this<Open> {
    FinishArgs args;
    std::shared_ptr<TakeState> take;
    std::function<void(std::shared_ptr<TakeState>, FormatResult)> done;
    bool instant = false;
    bool serverUsed = false;
    double audio = 0;

    // start always sets take->timing, creating a record with no open mark when the args bring
    // none, so this dereference holds after start.
    DictationTiming& timing() { return *take->timing; }
    std::string hintFor(const std::string& heard) {
        return guarded([&] { return SessionHooks::hint(take->appConfig.vocabulary, heard, hintBudget); }, std::string());
    }
    // Uses the studio's own answer moment, computed from key-up, when it reports one. Otherwise,
    // or when that call throws or gives nothing, it uses the seconds elapsed since key-up.
    double answerTime() {
        if (args.studio && args.studio->answerAt)
            if (auto at = guarded([&] { return args.studio->answerAt(timing().keyUp()); }, std::optional<double>()))
                return *at;
        return timing().elapsed();
    }
    void useServer(const std::string& text, const HearingReply& reply) {
        // The server text replaces the take's words as one segment; `serverUsed` set here later
        // stops the second hearing.
        take->text = text;
        take->segments = {text};
        take->receipt = HeardReceipt{reply.by, reply.onMac, std::nullopt};
        take->answerAt = answerTime();
        record("studiofirst.typed", reply.seconds);
        record("refine.applied", reply.seconds);
        timing().tag("studio", "typed");
        serverUsed = true;
        take->serverAnswered = true;
        take->heardInCloud = true;
    }
    std::optional<std::string> refusal() {
        if (!args.studio || !args.studio->refusal) return std::nullopt;
        return guarded([&] { return args.studio->refusal(); }, std::optional<std::string>());
    }
    void settle() {
        // studioSettled is set only when the hook judges the studio settled; a throw counts as not
        // settled.
        if (guarded([&] { return SessionHooks::studioSettles(refusal(), args.raw); }, false)) {
            take->studioSettled = true;
            record("studiofirst.settled");
        }
    }

    void start() {
        take = std::make_shared<TakeState>();
        take->text = args.raw;
        take->segments = args.segments;
        take->samples = args.samples.value_or(Samples{});
        // Timing comes from the args when present, else a fresh record starting now.
        take->timing = args.timing ? args.timing
                                   : std::make_shared<DictationTiming>(false, std::nullopt, platform::Clock::now());
        take->appConfig = args.config;
        take->place = args.place ? args.place : PolishHere::begin();
        take->claimTake = args.claimTake;
        take->cloud = args.cloud;
        take->nameCheck = args.nameCheck;
        take->studio = args.studio;
        take->draftOpen = args.draftShown;
        take->source = args.source;
        audio = take->audioSeconds();
        // A browser's page host may still be being read: wait for it on the main loop, at most
        // PolishHere::waitFor (half that with a host already in hand), so a slow browser never holds
        // the take longer and the display keeps turning meanwhile.
        const double wait = take->place->host() ? PolishHere::waitFor / 2 : PolishHere::waitFor;
        waitForPlace(platform::Clock::monotonic() + wait);
    }

    void waitForPlace(double until) {
        const double now = platform::Clock::monotonic();
        // Stops polling once the place is done or the monotonic deadline passes; each poll waits
        // pollEvery or the time left, whichever is less, so the last poll lands on the deadline.
        if (take->place->done() || now >= until) return opened();
        auto self = shared_from_this();
        platform::RunLoop::main().postAfter(std::min(PolishHere::pollEvery, until - now),
                                            [self, until] { self->waitForPlace(until); });
    }

    void opened() {
        // Level, cleanup, route and switches.
        const auto level = guarded([&] { return SessionHooks::placeLevel(take->place, std::nullopt); }, PolishLevel::everyWord);
        take->levelAtKeyUp = level;
        const auto cleanup = cleanupFor(level);
        // A cloud route is asked for only when the level's cleanup needs the cloud; otherwise it
        // stays none.
        take->routeAtKeyUp = needsCloud(cleanup) ? guarded([] { return SessionHooks::polishRoute(); }, PolishRoute::none)
                                                 : PolishRoute::none;
        take->wantsLocalCleanup = Prefs::localCleanup();
        take->wantsCloudCleanup = Prefs::cloudCleanup();
        // Cloud cleanup is in budget with a route in hand, or when cloud cleanup is wanted and
        // polish is configured.
        take->cloudCleanupInBudget =
            take->routeAtKeyUp != PolishRoute::none ||
            (take->wantsCloudCleanup && guarded([] { return SessionHooks::polishConfigured(); }, false));
        timing().tag("polish", rawValue(level));

        // The deadline starts now.
        take->startDeadline();

        // Instant typing needs both the accuracy pass and the short-take option; the audio length
        // is passed only when there are samples.
        instant = Finish::typesInstantly(Prefs::accuracyPass() && Prefs::instantShort(),
                                         args.samples ? std::optional<double>(audio) : std::nullopt, args.raw);
        if (instant) {
            guarded([] { SessionHooks::earlyCancel(); return 0; }, 0);
            record("refine.instant");
        }
        if (args.samples) timing().note("audio", audio);
        take->hint = hintFor(take->text);

        // A studio answer already in hand is used directly, with no wait.
        if (args.ahead) {
            useServer(args.ahead->first, args.ahead->second);
            return hearings();
        }
        // The studio wait happens only with samples and a studio, and with no draft, no instant
        // typing and no live writer; the other paths try settling at once.
        if (args.studio && !args.draftShown && !instant && !args.live && args.samples) return serverWait();
        if (args.samples && !instant && !args.draftShown) settle();
        hearings();
    }

    void serverWait() {
        const double wait =
            guarded([&] { return SessionHooks::studioWaitLeft(timing().elapsed(), audio); }, 0.0);
        auto self = shared_from_this();
        auto studio = args.studio;
        SessionWork::within<HearingReply>(
            wait, [studio](const Cancel& c) { return studio->result ? studio->result(c) : std::nullopt; },
            [self](Maybe<HearingReply> reply) {
                auto& o = *self;
                reply = SecondHearings::usable(std::move(reply));
                if (reply) {
                    // A judge that throws counts as a rejection, and the verdict's text must
                    // itself pass `usable` before it replaces the local words.
                    const auto v = guarded(
                        [&] { return SessionHooks::judge(o.args.raw, reply->text, o.take->hint, o.audio); },
                        HearingVerdict{false, "judge-failed"});
                    const auto text = v.use ? SecondHearings::usable(v.text) : std::nullopt;
                    if (text) {
                        o.useServer(*text, *reply);
                        return o.hearings();
                    }
                    // The local words stay, but the answer moment is still recorded.
                    o.take->answerAt = o.answerTime();
                    record("studiofirst.kept");
                    o.timing().tag("studio", "kept");
                } else {
                    record("studiofirst.late");
                    // A missing reply is tagged "refused" when the studio gave a refusal reason,
                    // else "late".
                    o.timing().tag("studio", o.refusal() ? "refused" : "late");
                }
                o.settle();
                o.hearings();
            });
    }

    // Steps that may put words into the field before the final text (after "may change" is known).
    void hearings() {
        // This must stay the same test as secondHearing's early return, because `mayChange` tells
        // EarlyWords whether later steps can still alter the words.
        const bool second = args.samples && !instant && !serverUsed && !take->studioSettled;
        const bool mayChange = second || take->routeAtKeyUp != PolishRoute::none || take->wantsCloudCleanup ||
                               (take->wantsLocalCleanup && cleanupFor(take->levelAtKeyUp) != CleanupLevel::none);
        EarlyWords::Input early;
        early.raw = args.raw;
        early.segments = args.segments;
        early.live = args.live;
        early.draftShown = args.draftShown;
        early.silent = args.silent;
        early.mayChange = mayChange;
        // Late inserts count as guarded whenever the args carry a claim.
        early.claimed = args.claimTake.has_value();
        early.busy = args.busy;
        auto self = shared_from_this();
        EarlyWords::run(take, std::move(early), [self] { self->secondHearing(); });
    }

    void secondHearing() {
        // No second hearing: the refine step is marked and formatting starts directly.
        if (!args.samples || instant || serverUsed || take->studioSettled) {
            timing().mark("refine");
            return format();
        }
        if (args.silent) keepReplay();
        if (args.stoppedByRunaway) {
            guarded([] { SessionHooks::hudUpdate("Stopped after 10 minutes. Finishing your words…"); return 0; }, 0);
        } else {
            // The progress line is shown only when no early words went into the field.
            if (!take->instant) {
                const std::string line = take->text.empty() ? "Listening more closely…" : take->text + " …";
                guarded([&] { SessionHooks::hudFinishing(line); return 0; }, 0);
            }
        }
        take->hint = hintFor(take->text);
        const double asked = platform::Clock::now();
        auto self = shared_from_this();
        // Waits a little longer than earlyWait for the words heard so far. The rank stays "apple"
        // unless those words produce a non-empty hint, which makes it "whisper".
        SessionWork::within<SessionHooks::EarlyReading>(
            earlyWait + 0.01,
            [](const Cancel& c) { return SessionHooks::heardSoFar(earlyWait, c); },
            [self, asked](Maybe<SessionHooks::EarlyReading> reading) {
                auto& o = *self;
                std::string rank = "apple";
                if (reading) {
                    const auto rest = guarded(
                        [&] {
                            return SessionHooks::heardText(reading->text, reading->covered, o.take->samples.size(),
                                                           o.take->text);
                        },
                        std::optional<std::string>());
                    if (rest) {
                        const auto again = o.hintFor(*rest);
                        if (!again.empty()) {
                            o.take->hint = again;
                            rank = "whisper";
                        }
                    }
                }
                char waited[32];
                std::snprintf(waited, sizeof waited, "%.3f", platform::Clock::now() - asked);
                o.timing().tag("rank_from", rank);
                o.timing().tag("heard_reads", std::to_string(guarded([] { return SessionHooks::heardReads(); }, 0)));
                o.timing().tag("heard_wait", waited);
                record("refine.rank." + rank);
                // An empty locale falls back to en-US, and a failed language lookup falls back to
                // "en".
                const std::string locale = Prefs::localeID().empty() ? "en-US" : Prefs::localeID();
                o.take->language = guarded([&] { return SessionHooks::whisperLanguage(locale); }, std::string("en"));
                SecondHearings::run(o.take, [self] { self->format(); });
            });
    }

    // A silent take's audio is kept for replay: owner-only, replaced whole.
    void keepReplay() {
        const std::string dir = platform::Paths::murmeloDir();
        // The replay is written only if the directory already exists; it is never created here.
        if (!platform::Files::isDirectory(dir)) return;
        const auto bytes = CloudSpeech::wav16(take->samples);
        platform::Files::atomicWrite(platform::Paths::join(dir, replayFile),
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
    }

    void format() {
        auto self = shared_from_this();
        FormatStage::run(take, [self](FormatResult r) {
            // `done` is moved out first, so a second result cannot call it again.
            auto d = std::move(self->done);
            if (d) d(self->take, std::move(r));
        });
    }
};

}  // namespace

void run(FinishArgs args, std::function<void(std::shared_ptr<TakeState>, FormatResult)> done) {
    auto o = std::make_shared<Open>();
    o->args = std::move(args);
    o->done = std::move(done);
    // Everything after start is driven by posted steps and callbacks; `run` returns at once.
    o->start();
}

}  // namespace murmelo::FinishOpening
