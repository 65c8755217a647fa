#pragma once
// The speech backend over PocketSphinx with the en-US model of pocketsphinx-en-us: 16 kHz mono 16-bit
// audio; the partial hypothesis is a volatile result; the end of an utterance (speech seen, then
// silence) and the finish give final results whose word segments (frames of 10 ms) are timed runs.
// The model loads once per process; every recognition reuses it.
#include "platform/SpeechBackend.h"

namespace platform::Speech::PocketSphinx {

std::shared_ptr<Backend> shared();
// Where the model lives (default /usr/share/pocketsphinx/model/en-us); tests point it elsewhere.
void setModelDirectory(const std::string& dir);
std::string modelDirectory();
bool modelPresent();
// Loads the model now unless it is loaded (what reserve and the warm-up do); false when it cannot.
bool load();
// Seconds the first load took (0 before it).
double loadSeconds();
// Decoders alive now (the loaded one, plus one per recognition running beside it).
size_t decodersAlive();

}  // namespace platform::Speech::PocketSphinx
