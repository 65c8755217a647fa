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
#include "speech/StudioStream.h"
#include "session/TakeState.h"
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
    // A cloud take's stretches go to the server while the person speaks (none when it cannot take them).
    SessionHooks::streamBegin = [](std::function<Samples()> samples,
                                   const Words& vocabulary) -> std::shared_ptr<ServerStream> {
        auto stream = StudioStream::make(std::move(samples), vocabulary, false, StudioStream::defaultStretch());
        if (!stream) return nullptr;
        auto face = std::make_shared<ServerStream>();
        face->piece = [stream](const std::string& text, double start, double end) { stream->piece(text, start, end); };
        face->cancel = [stream] { stream->cancel(); };
        face->handle = stream;
        return face;
    };
    // The race at key-up, as the session sees it; it finishes the take's stretches when there are any.
    SessionHooks::raceStart = [](std::function<Samples()> samples, size_t count, const std::string& heard,
                                 const Words& vocabulary,
                                 const std::shared_ptr<ServerStream>& stream) -> std::shared_ptr<ServerRace> {
        auto streamer = stream ? std::static_pointer_cast<StudioStream>(stream->handle) : nullptr;
        auto first = StudioFirst::start(std::move(samples), count, heard, vocabulary, std::move(streamer));
        if (!first) return nullptr;
        auto reply = [](const RefinerReply& r) { return HearingReply{r.text, r.seconds, r.by, r.onMac}; };
        auto race = std::make_shared<ServerRace>();
        // The race always settles: its request ends at the cloud's own limit.
        race->result = [first, reply](const Cancel&) -> Maybe<HearingReply> {
            const auto got = first->result();
            if (!got) return std::nullopt;
            return reply(*got);
        };
        race->cancel = [first] { first->cancel(); };
        race->refusal = [first] { return first->trace().refusal(); };
        race->answerAt = [first](double keyUp) { return first->trace().answerAt(keyUp); };
        // Its own wait ends at the limit, so the session's call-off needs no answer of its own.
        race->ahead = [first, reply](const Cancel&, std::shared_future<std::string> stop, double limit,
                                     const Words& words, std::function<bool()> clear) -> Maybe<ServerRace::Typed> {
            const auto got = first->ahead(std::move(stop), limit, words, clear);
            if (!got) return std::nullopt;
            return ServerRace::Typed{got->first, reply(got->second)};
        };
        race->audioSeconds = first->audioSeconds();
        race->heard = first->heard();
        race->trace = std::shared_ptr<const HearTrace>(first, &first->trace());
        return race;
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
