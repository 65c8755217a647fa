#include "app/ServiceWiring.h"

#include "app/Automation.h"
#include "app/LaunchNeighbours.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "polish/LocalPolish.h"
#include "polish/Polish.h"
#include "polish/PolishServe.h"
#include "polish/Tidy.h"
#include "polish/TidyRules.h"
#include "polish/Tighten.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/EarlyRefine.h"
#include "speech/Hint.h"
#include "speech/Refiner.h"
#include "speech/Rehear.h"
#include "speech/DirUvoreVovi.h"
#include "speech/Seats.h"
#include "typing/TypingBrain.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace murmelo {

namespace {
// The session hears on a background thread and waits; a take called off stops waiting at once, and
// the helper's request still ends at its own time limit.
Maybe<HearingReply> refineAndWait(const Samples& samples, const std::string& prompt, const std::string& language,
                                  double timeout, const Cancel& cancel) {
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<RefinerReply> reply;
    };
    auto w = std::make_shared<Wait>();
    auto finish = [w](std::optional<RefinerReply> r) {
        std::lock_guard<std::mutex> g(w->m);
        if (w->done) return;
        w->done = true;
        w->reply = std::move(r);
        w->cv.notify_all();
    };
    cancel.onCancel([finish] { finish(std::nullopt); });
    Refiner::shared().refine(samples, prompt, language, timeout, std::nullopt, finish);
    std::unique_lock<std::mutex> g(w->m);
    w->cv.wait(g, [&] { return w->done; });
    if (!w->reply) return std::nullopt;
    return HearingReply{w->reply->text, w->reply->seconds, w->reply->by, w->reply->onMac};
}

// The session's one early refine, for the life of the application.
EarlyRefine& earlyRefine() {
    static auto* early = new EarlyRefine();
    return *early;
}

// The judge, the hint and early refine of the accuracy pass.
void wireAccuracyPass() {
    SessionHooks::judge = [](const std::string& live, const std::string& second, const std::string& prompt,
                             double audioSeconds) {
        const RefinerVerdict v = Refiner::judge(live, second, prompt, audioSeconds);
        return HearingVerdict{v.kind == RefinerVerdict::Kind::use, v.text};
    };
    SessionHooks::hint = [](const Words& vocabulary, const std::string& heard, int budget) {
        return Hint::build(vocabulary, heard, budget);
    };
    SessionHooks::heardText = [](const std::string& whisper, size_t covered, size_t total, const std::string& apple) {
        return Hint::heardText(whisper, (long long)covered, (long long)total, apple);
    };
    SessionHooks::earlyBegin = [](std::function<size_t()> count, std::function<Samples()> samples,
                                  std::function<std::string()> prompt, const std::string& language, bool hear) {
        earlyRefine().begin(std::move(count), std::move(samples), std::move(prompt), language, hear);
    };
    SessionHooks::earlyCancel = [] { earlyRefine().cancel(); };
    SessionHooks::heardReads = [] { return earlyRefine().heardReads(); };
    SessionHooks::heardSoFar = [](double wait, const Cancel&) -> Maybe<SessionHooks::EarlyReading> {
        const auto heard = earlyRefine().heardSoFar(wait);
        if (!heard) return std::nullopt;
        return SessionHooks::EarlyReading{heard->text, heard->covered};
    };
    SessionHooks::earlyFinish = [](const Samples& all, const std::string& prompt, double timeout,
                                   const Cancel&) -> Maybe<HearingReply> {
        const auto reply = earlyRefine().finish(all, prompt, timeout);
        if (!reply) return std::nullopt;
        return HearingReply{reply->text, reply->seconds, reply->by, reply->onMac};
    };
}
PolishRoute sessionRoute(PolishServe::Route route) {
    switch (route) {
        case PolishServe::Route::seats: return PolishRoute::seats;
        case PolishServe::Route::key: return PolishRoute::key;
        case PolishServe::Route::none: break;
    }
    return PolishRoute::none;
}
PolishServe::Route serveRoute(PolishRoute route) {
    switch (route) {
        case PolishRoute::seats: return PolishServe::Route::seats;
        case PolishRoute::key: return PolishServe::Route::key;
        case PolishRoute::none: break;
    }
    return PolishServe::Route::none;
}
SeatsOutcome::Kind sessionKind(PolishServe::Outcome::Kind kind) {
    switch (kind) {
        case PolishServe::Outcome::Kind::applied: return SeatsOutcome::Kind::applied;
        case PolishServe::Outcome::Kind::declined: return SeatsOutcome::Kind::declined;
        case PolishServe::Outcome::Kind::late: return SeatsOutcome::Kind::late;
        case PolishServe::Outcome::Kind::skipped: break;
    }
    return SeatsOutcome::Kind::skipped;
}

// Who polishes, how long it may take, the AI-plans run, the own-key rewrite and Tighten.
void wirePolishServe() {
    SessionHooks::polishRoute = [] { return sessionRoute(PolishServe::route()); };
    SessionHooks::polishLimit = [](CleanupLevel level, int words) { return PolishServe::limit(level, words); };
    SessionHooks::seats = [](const std::string& text, CleanupLevel level, const Words& vocabulary, double limit,
                             const Cancel&) {
        // The run is bounded by its own limit; the session stops waiting at its own.
        const auto outcome = PolishServe::seats(text, level, vocabulary, limit);
        return SeatsOutcome{sessionKind(outcome.kind), outcome.text};
    };
    SessionHooks::rewrite = [](const std::string& text, const Words& vocabulary, double timeout, const Cancel& cancel) {
        return PolishServe::rewrite(text, vocabulary, timeout, cancel);
    };
    SessionHooks::tightenWhy = [](const std::string& said, PolishLevel landing, CleanupLevel level,
                                  PolishRoute route) -> std::optional<std::string> {
        const auto why = Tighten::why(said, landing, level, serveRoute(route));
        if (!why) return std::nullopt;
        return rawValue(*why);
    };
    SessionHooks::tightenRun = [](const std::string& typed, const Words& vocabulary, PolishRoute route,
                                  std::function<void(Maybe<std::string>)> done) {
        // The run blocks for up to its limit, so it waits on a worker and answers on the main loop.
        platform::Task::detached([typed, vocabulary, route, done = std::move(done)] {
            Maybe<std::string> tighter;
            try {
                tighter = Tighten::run(typed, vocabulary, serveRoute(route));
            } catch (...) {
                tighter = std::nullopt;
            }
            platform::RunLoop::main().post([done, tighter] { done(tighter); });
        });
    };
}
}  // namespace

void wireSentenceEnds() {
    // A proofread sentence carries the one before it, found by the typing brains' sentence ends.
    MacSeatsCall::sentenceEnds = [](const std::string& text, bool atEnd) {
        std::vector<int> out;
        for (const auto end : TypingBrain::sentenceEnds(text, atEnd)) out.push_back(end.value);
        return out;
    };
}

void wireServices() {
    // The accuracy helper: ready or not, its time limit, and a second hearing of the take.
    SessionHooks::refinerReady = [] { return Refiner::shared().isReady(); };
    SessionHooks::refinerTimeout = [](double secs) { return Refiner::timeout(secs); };
    SessionHooks::refine = refineAndWait;
    wireAccuracyPass();
    wireTakeRoute();
    wireTypeAssist();
    wireTransforms();
    wireUpdater();

    // The model-free checks of cleanup: whether a text is already clean, its words, and the local rules.
    SessionHooks::tidyAlreadyClean = [](const std::string& text) { return Tidy::alreadyClean(text); };
    SessionHooks::tidyWords = [](const std::string& text) { return Tidy::words(text); };
    SessionHooks::tidyRules = [](const std::string& text) -> Maybe<TidyRulesResult> {
        const TidyRules::Result r = TidyRules::apply(text);
        return TidyRulesResult{r.text, r.reasons};
    };

    // The on-device cleanup: nothing where the system has no language model.
    SessionHooks::localPolish = [](const std::string& text, const Words& vocabulary, double timeout, const Cancel& cancel) {
        return LocalPolish::clean(text, vocabulary, timeout, cancel);
    };

    // The person's own provider key: the punctuate lane and the tidy pass (a limit of 0 means the
    // pass's own limit for the length of the text).
    SessionHooks::polishConfigured = [] { return Polish::isConfigured(); };
    SessionHooks::polishClean = [](const std::string& text, double timeout, const Cancel& cancel) {
        return Polish::clean(text, timeout, cancel);
    };
    SessionHooks::tidyClean = [](const std::string& text, const Words& vocabulary, double timeout, const Cancel& cancel) {
        return Tidy::clean(text, vocabulary, timeout > 0 ? std::optional<double>(timeout) : std::nullopt, cancel);
    };

    wirePolishServe();
    // The AI-plans client behind the seams: the access in "seats.json" and the server it names, which
    // the polish run, Tighten, served polish and the polish cards all reach through `Seats`.
    Seats::setBackend(Seats::clientBackend());
    // The link to the person's AI plans answers polish, the cards and the settings pane; the launch
    // and every return to the front confirm or renew it.
    DirUvoreVovi::setBackend(DirUvoreVovi::Backend{[] { return DirUvoreVovi::shared().linked(); },
                                                   [] { DirUvoreVovi::shared().refreshLink(); }});
    if (!LaunchNeighbours::aiPlansRefresh) LaunchNeighbours::aiPlansRefresh = [] { DirUvoreVovi::shared().refresh(); };
    wireSentenceEnds();
    // Re-hearing of kept recordings: the session's jobs, and the three providers the launch hands over
    // (a hook already set, a test's own, is left in place).
    TakeHooks::rehearLater = [](const TakeHooks::RehearJob& j) {
        Rehear::shared().later(Rehear::Job{j.recording, j.key, j.raw, j.app, j.seconds, j.localToo, false});
    };
    if (!LaunchNeighbours::rehearHooks)
        LaunchNeighbours::rehearHooks = [](std::function<std::vector<std::string>()> vocabulary,
                                           LaunchNeighbours::RehearFormat format, std::function<bool()> idle) {
            auto& rehear = Rehear::shared();
            rehear.setVocabulary(std::move(vocabulary));
            rehear.setFormat([format](const std::string& text, const std::optional<std::string>& app) {
                return format(text, app.value_or(""), std::nullopt);
            });
            rehear.setIdle(std::move(idle));
        };
    // A finished take tells the URL commands whether its words were delivered: the armed Return.
    TakeHooks::automationDelivered = [] { Automation::delivered(); };
    TakeHooks::automationDisarmReturn = [] { Automation::disarmReturn(); };

    // Cloud transcription may borrow the polish settings' provider key.
    CloudSpeech::setPolishKeyHook([]() -> std::optional<CloudSpeech::PolishKey> {
        const auto c = Polish::config();
        if (!c) return std::nullopt;
        return CloudSpeech::PolishKey{c->provider, c->key};
    });
}

}  // namespace murmelo
