#pragma once
// The two encoders every path uses that sends a take's audio somewhere or keeps it: a lossless FLAC
// stream (16 kHz, mono, 16-bit) made through the platform's audio file writer, and a plain 44-byte-header
// 16-bit PCM WAV image built byte by byte. Input: 16 kHz mono float samples, full scale at +-1.0.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::CloudSpeech {

// The FLAC file's bytes (beginning "fLaC"), or nothing: empty input, a writer that refuses, a write
// or read failure, or a result without the marker. The scratch file never outlives the call.
std::optional<std::vector<uint8_t>> flac16(const std::vector<float>& samples);
// The same with the scratch file in `scratchFolder`: a job on another thread gets the folder resolved
// by its caller, so it never reads the environment while the caller's thread may be changing it.
std::optional<std::vector<uint8_t>> flac16In(const std::vector<float>& samples, const std::string& scratchFolder);

// A complete WAV file: 44-byte header, then one little-endian 16-bit sample per input sample,
// scaled by 32767 and truncated toward zero (1.0 or more and NaN give 32767, -1.0 or less -32767).
std::vector<uint8_t> wav16(const std::vector<float>& samples);

// The scratch files of flac16 live in the per-user temporary folder and are named with this prefix.
inline constexpr const char* flacScratchPrefix = "murmelo-";

}  // namespace murmelo::CloudSpeech
