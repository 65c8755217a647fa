#include "app/ServiceWiring.h"

#include "app/Automation.h"
#include "session/TakeHooks.h"

#include "polish/Polish.h"
#include "polish/Tidy.h"
#include "polish/TidyRules.h"
#include "session/SessionHooks.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/EarlyRefine.h"
#include "speech/Hint.h"
#include "speech/Refiner.h"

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
}  // namespace

void wireServices() {
    // The accuracy helper: ready or not, its time limit, and a second hearing of the take.
    SessionHooks::refinerReady = [] { return Refiner::shared().isReady(); };
    SessionHooks::refinerTimeout = [](double secs) { return Refiner::timeout(secs); };
    SessionHooks::refine = refineAndWait;
    wireAccuracyPass();

    // The model-free checks of cleanup: whether a text is already clean, its words, and the local rules.
    SessionHooks::tidyAlreadyClean = [](const std::string& text) { return Tidy::alreadyClean(text); };
    SessionHooks::tidyWords = [](const std::string& text) { return Tidy::words(text); };
    SessionHooks::tidyRules = [](const std::string& text) -> Maybe<TidyRulesResult> {
        const TidyRules::Result r = TidyRules::apply(text);
        return TidyRulesResult{r.text, r.reasons};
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
