#pragma once
// Keeps the audio of each dictation take for a number of days as a small lossless FLAC file, so a take
// can be heard again later. One owner-only folder, left out of backups, files named by the take's local
// time, deleted once older than the chosen number of days.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::AudioKeep {

// The FLAC encoder of the cloud transcription (the bytes are kept unchanged). The application sets it at
// launch: the encoder lives above this layer. Without it nothing can be encoded and a take is not kept.
// It runs on the keeping queue and writes its scratch file into the folder it is given, resolved on
// the saving caller's thread.
using Encoder =
    std::function<std::optional<std::vector<uint8_t>>(const std::vector<float>& samples, const std::string& scratchFolder)>;
void setEncoder(Encoder encoder);

inline constexpr size_t minSamples = 3200;

std::string dir();
int64_t days();
bool on();
std::string name(double date);
std::string url(const std::string& name);
bool exists(const std::optional<std::string>& name);
std::optional<std::string> save(const std::vector<float>& samples, std::optional<double> at = std::nullopt,
                                bool sync = false);
int purge(std::optional<int64_t> days = std::nullopt, std::optional<double> now = std::nullopt,
          std::optional<std::string> in = std::nullopt);
void flush();
int forgetAll();
int count();
bool selftest();

// Test overrides.
void setTestDir(std::optional<std::string> dir);
void setTestDays(std::optional<int64_t> days);
std::optional<std::string> testDir();
std::optional<int64_t> testDays();

}  // namespace murmelo::AudioKeep
