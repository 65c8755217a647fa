// The take's route and place: whether it goes to the cloud and the cloud's hearing of it, the warm-up
// at key-down, the polish level of the place it was dictated in, and undo learning.
#include "app/ServiceWiring.h"

#include "format/Formatter.h"
#include "polish/PolishHere.h"
#include "polish/PolishLearn.h"
#include "polish/PolishPrefs.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/Refiner.h"

namespace murmelo {

void wireTakeRoute() {
    TakeHooks::studioAvailable = [] { return CloudSpeech::studioAvailable(); };
    TakeHooks::shouldUseCloud = [](bool localReady) { return CloudSpeech::shouldUseCloud(localReady); };
    TakeHooks::cloudPrewarm = [] { CloudSpeech::prewarm(); };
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
    SessionHooks::whisperLanguage = [](const std::string& locale) { return Refiner::whisperLanguage(locale); };

    // The place is the app in front at key-down; its level under the plan, never more than the app
    // the text lands in allows.
    SessionHooks::placeLevel = [](const std::optional<std::string>& place, const std::optional<std::string>& landing) {
        const auto here = PolishHere::make(std::nullopt, place);
        return here->level(PolishPrefs::plan(Formatter::load()), landing);
    };
    SessionHooks::polishLearnOffered = [](const std::optional<std::string>& key) { PolishLearn::offered(key); };
    SessionHooks::polishLearnUndone = [](const std::optional<std::string>& key) { PolishLearn::undone(key); };
}

}  // namespace murmelo
