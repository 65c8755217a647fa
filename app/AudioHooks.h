#pragma once
// Hooks of the microphone area that reach up into higher layers, set by the application: kept
// recordings are encoded by the cloud transcription's FLAC encoder, and the voice gate's log is deleted
// with the history's "forget everything". Idempotent; the application calls it at launch.
namespace murmelo {
void installAudioHooks();
}
