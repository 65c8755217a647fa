#pragma once
// The speech backend over PocketSphinx with the en-US model of pocketsphinx-en-us: 16 kHz mono 16-bit
// audio; the partial hypothesis is a volatile result; the end of an utterance (speech seen, then
// silence) and the finish give final results whose word segments (frames of 10 ms) are timed runs.
// The model loads once per process into one decoder that every recognition reuses, one at a time: a
// recognition begun while the model loads waits for that load (never a second one), and one begun
// while another holds the decoder waits for it, or takes it over once the other was cancelled or
// finished. A recognition of the speech transcriber runs beside others, as the Mac's analyzers do (a
// meeting's two voices): it decodes on a decoder of its own, made from the loaded model, which goes
// back to an idle list for the next one. Checks of the model's presence and format never wait on a
// load or a decode.
#include "platform/SpeechBackend.h"

namespace platform::Speech::PocketSphinx {

std::shared_ptr<Backend> shared();
// Where the model lives (default /usr/share/pocketsphinx/model/en-us); tests point it elsewhere.
void setModelDirectory(const std::string& dir);
std::string modelDirectory();
bool modelPresent();
// Loads the model now unless it is loaded (what reserve and the warm-up do); false when it cannot.
// A call during another's load waits for that load.
bool load();
// Whether a load is under way now (tests).
bool loadInProgress();
// Seconds the first load took (0 before it).
double loadSeconds();
// Decoders alive now: 1 once the model is loaded, else 0; plus the speech transcriber's own, in use
// or idle.
size_t decodersAlive();

}  // namespace platform::Speech::PocketSphinx
