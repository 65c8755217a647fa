#pragma once
// The audio a request names, as 16 kHz mono floats: the raw scratch format (".f32": little-endian
// 32-bit floats at 16 kHz, no header), or any file libsndfile reads (WAV, FLAC...), first channel,
// resampled with libsoxr.
#include <optional>
#include <string>
#include <vector>

namespace refiner {

std::optional<std::vector<float>> readAudio16k(const std::string& path);

}  // namespace refiner
