#pragma once
// Whether a take gets a cloud reading: which cloud route can be used now (the maker's hearing server,
// the person's own key) and the person's choice On this Mac / Cloud / Automatic, with Automatic
// sending a take when the local pass is not ready or the Mac is hot or loaded. Read-only, no network.
namespace murmelo::CloudSpeech {

inline constexpr double busyLoadPerCore = 2.0;

bool studioAvailable();
bool openAIAvailable();
bool available();
bool shouldUseCloud(bool localReady);
bool machineIsBusy();

}  // namespace murmelo::CloudSpeech
