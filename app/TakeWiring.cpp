// The take's route: whether it goes to the cloud and the cloud's hearing of it, the warm-ups
// at key-down, the name check, and undo learning.
#include "app/ServiceWiring.h"

#include "delivery/LiveWords.h"
#include "dictionary/EditWatch.h"
#include "polish/PolishLearn.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/NameCheck.h"
#include "speech/RazodiZedurid.h"
#include "speech/Refiner.h"
#include "speech/StudioFirst.h"
#include "platform/Task.h"
#include "app/LaunchNeighbours.h"

namespace murmelo {

namespace {

// The hearing server: its client behind the seam cloud transcription and re-hearing call, the pending
// forget sent again after launch (not waited for), and the session's give-up counted as a miss.
void wireHearingServer() {
    RazodiZedurid::setBackend(RazodiZedurid::serverBackend(RazodiZedurid::shared()));
    if (!LaunchNeighbours::retryPendingForget)
        LaunchNeighbours::retryPendingForget = [] {
            platform::Task::detached([] { RazodiZedurid::shared().retryPendingForget(); });
        };
    SessionHooks::serverGaveUp = [] { RazodiZedurid::shared().gaveUp(); };
    // The race's rules: which refusals let this Mac's words stand, how late an answer may come, and how
    // long after key-up the take still waits (none while the server has lately been slow).
    SessionHooks::studioSettles = [](const std::optional<std::string>& reason, const std::string& apple) {
        return StudioFirst::settles(reason, apple);
    };
    SessionHooks::studioLateLimit = [](double secs) { return StudioFirst::lateLimit(secs); };
    SessionHooks::studioWaitLeft = [](double sinceKeyUp, double audioSeconds) {
        return StudioFirst::waitLeft(sinceKeyUp, audioSeconds);
    };
}

}  // namespace

void wireTakeRoute() {
    wireHearingServer();
    TakeHooks::studioAvailable = [] { return CloudSpeech::studioAvailable(); };
    TakeHooks::shouldUseCloud = [](bool localReady) { return CloudSpeech::shouldUseCloud(localReady); };
    // Key-down of a cloud take warms both servers' connections and checks the hearing server's cable.
    TakeHooks::cloudPrewarm = [] {
        CloudSpeech::prewarm();
        RazodiZedurid::shared().prewarm();
    };
    SessionHooks::cloudAvailable = [] { return CloudSpeech::available(); };
    SessionHooks::openAIAvailable = [] { return CloudSpeech::openAIAvailable(); };
    SessionHooks::cloudTimeout = [](double audioSeconds) { return CloudSpeech::timeout(audioSeconds); };
    // The cloud request ends at its own limit; the session stops waiting at once when called off.
    SessionHooks::cloudTranscribe = [](const Samples& samples, const std::string& prompt, const std::string& language,
                                       double timeout, const std::string& heard, const Words& vocabulary,
                                       const Cancel&) -> Maybe<HearingReply> {
        const auto reply = CloudSpeech::transcribe(samples, prompt, language, timeout, heard, vocabulary);
        if (!reply) return std::nullopt;
        return HearingReply{reply->text, reply->seconds, reply->by, reply->onMac};
    };
    // The name check: ready or not, the privacy screen of the live text, its limit and grace, one
    // check of the take (called off with the take), the warm-up at key-down, and after the launch
    // the health watch and the offer question.
    SessionHooks::nameCheckReady = [] { return NameCheck::ready(); };
    SessionHooks::nameCheckScreen = [](const std::string& text) { return NameCheck::screen(text); };
    SessionHooks::nameCheckTimeout = [](double audioSeconds) { return NameCheck::timeout(audioSeconds); };
    SessionHooks::nameCheckGrace = NameCheck::grace;
    SessionHooks::nameCheckTranscribe = [](const Samples& samples, const std::string& heard, const Words& vocabulary,
                                           double timeout, const Cancel& cancel) -> Maybe<HearingReply> {
        const auto reply = NameCheck::transcribe(samples, heard, vocabulary, timeout, cancel);
        if (!reply) return std::nullopt;
        return HearingReply{reply->text, reply->seconds, reply->by, reply->onMac};
    };
    TakeHooks::nameCheckPrewarm = [] { NameCheck::prewarm(); };
    if (!LaunchNeighbours::nameCheckStart)
        LaunchNeighbours::nameCheckStart = [] {
            NameCheck::health().start();
            NameCheck::refreshOffer();
        };
    SessionHooks::whisperLanguage = [](const std::string& locale) { return Refiner::whisperLanguage(locale); };

    // Undo learning of the polish chip (the place's level is the delegate's: it holds the configuration).
    SessionHooks::polishLearnOffered = [](const std::optional<std::string>& key) { PolishLearn::offered(key); };
    SessionHooks::polishLearnUndone = [](const std::optional<std::string>& key) { PolishLearn::undone(key); };

    // Learning from edits: a delivered take is watched in its field for the person's fixes; a new take
    // or an undo ends the watch.
    TakeHooks::editWatch = [](const std::string& delivered, const std::string& raw, const std::optional<std::string>& app) {
        EditWatch::shared().watch(delivered, raw, app);
    };
    TakeHooks::editWatchStop = [] { EditWatch::shared().stop(); };

    // Live words ask the same readiness the take's route asks, through the same hooks, so the two
    // never disagree about whether finished words come back fast.
    LiveWords::setFinishedPaths({[] { return TakeHooks::studioAvailable && TakeHooks::studioAvailable(); },
                                 [] { return SessionHooks::cloudAvailable && SessionHooks::cloudAvailable(); },
                                 [] { return SessionHooks::nameCheckReady && SessionHooks::nameCheckReady(); }});
}

}  // namespace murmelo
