#include "app/AudioHooks.h"

#include "input/AudioKeep.h"
#include "input/VoiceGate.h"
#include "speech/CloudSpeechEncoders.h"

namespace murmelo {
void installAudioHooks() {
    AudioKeep::setEncoder(&CloudSpeech::flac16);
    VoiceGate::installForgetHook();
}
}  // namespace murmelo
