#pragma once
// Hooks of the microphone area that reach up into higher layers, set by the application: kept
// recordings are encoded by the cloud transcription's FLAC encoder. Idempotent.
namespace murmelo {
void installAudioHooks();
}
