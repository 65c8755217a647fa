#include "app/AudioHooks.h"

#include "input/AudioKeep.h"
#include "input/VoiceGate.h"
#include "speech/CloudSpeechEncoders.h"

namespace murmelo {
void installAudioHooks() {
    AudioKeep::setEncoder(&CloudSpeech::flac16In);
    VoiceGate::installForgetHook();
}
}  // namespace murmelo
