#include "app/AudioHooks.h"

#include "display/VoiceFeed.h"
#include "input/AudioKeep.h"
#include "input/VoiceGate.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/SpeechHooks.h"

namespace murmelo {
void installAudioHooks() {
    AudioKeep::setEncoder(&CloudSpeech::flac16In);
    VoiceGate::installForgetHook();
    // The engine's level readings reach the recording display's bars through the one shared feed.
    SpeechHooks::pushLevels = [](const std::vector<float>& readings, double now) { VoiceFeed::shared().push(readings, now); };
}
}  // namespace murmelo
