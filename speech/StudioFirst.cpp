#include "speech/StudioFirst.h"

namespace murmelo {

std::string StudioFirst::hearer(double audioSeconds) { return audioSeconds <= whisperUpTo ? whisper : nemotron; }

}  // namespace murmelo
