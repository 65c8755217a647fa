/*
 * Answers the microphone and speech-recognition permission questions from the system's privacy
 * state. The OrWizard checks never ask: on an undecided state they open the setup wizard and still
 * return false. requestMicrophone asks whenever access is not granted.
 * SpeechRecognitionAccess::request asks only while undecided.
 */
#include "platform/Privacy.h"
#include "speech/DictationSupport.h"
#include "speech/SpeechHooks.h"
#include "speech/SpeechRecognitionAccess.h"

#include <future>

namespace murmelo {
namespace {
using platform::Privacy::State;

// Runs the system's request and waits for its one answer.
bool ask(const char* service) {
    // The promise is shared with the callback, so it stays alive until the answer is set, even
    // though the callback may run after request() has returned.
    auto answer = std::make_shared<std::promise<bool>>();
    auto f = answer->get_future();
    platform::Privacy::request(service, [answer](bool granted) { answer->set_value(granted); });
    return f.get();
}
}  // namespace

namespace DictationSupport {
bool microphoneOrWizard() {
    const State s = platform::Privacy::state(platform::Privacy::microphone);
    if (s == State::notDetermined) SpeechHooks::openWizard("microphone");
    return s == State::granted;
}

bool requestMicrophone() {
    if (platform::Privacy::state(platform::Privacy::microphone) == State::granted) return true;
    return ask(platform::Privacy::microphone);
}
}  // namespace DictationSupport

namespace SpeechRecognitionAccess {
bool authorized() { return platform::Privacy::state(platform::Privacy::speechRecognition) == State::granted; }

bool request() {
    const State s = platform::Privacy::state(platform::Privacy::speechRecognition);
    if (s == State::granted) return true;
    // Any decided state other than granted returns false without showing the system prompt.
    if (s != State::notDetermined) return false;
    return ask(platform::Privacy::speechRecognition);
}

bool authorizedOrWizard() {
    const State s = platform::Privacy::state(platform::Privacy::speechRecognition);
    if (s == State::notDetermined) SpeechHooks::openWizard("speech-recognition");
    return s == State::granted;
}
}  // namespace SpeechRecognitionAccess

}  // namespace murmelo
