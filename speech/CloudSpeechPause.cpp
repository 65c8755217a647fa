/*
 * Keeps a per-key rest for the own-key cloud in one JSON file. pause writes the file, currentPause
 * reads it back and checks it against the saved key and the clock, and resume deletes it. pause
 * and resume both announce the change on the main run loop. The file stores time from the 2001
 * reference date, and readPause and pause convert to and from seconds since 1970.
 */
#include "speech/CloudSpeechPause.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"

namespace murmelo::CloudSpeech {

namespace {

void announce() {
    // The notification is posted from the main run loop whatever thread called pause or resume.
    platform::RunLoop::main().post([] { platform::NotificationCenter::defaultCenter().post(pauseChanged); });
}

// A missing file, bad JSON, or any absent or mistyped field all read as no pause.
std::optional<Pause> readPause() {
    const auto text = platform::Files::read(pauseURL());
    if (!text) return std::nullopt;
    const auto doc = IsoJson::decode(*text);
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto reason = doc->find("reason");
    const auto at = doc->find("at");
    const auto key = doc->find("key");
    if (reason == doc->end() || !reason->is_string() || at == doc->end() || !at->is_number() || key == doc->end() ||
        !key->is_string())
        return std::nullopt;
    return Pause{reason->get<std::string>(), at->get<double>() + referenceDateOffset, key->get<std::string>()};
}

}  // namespace

std::string pauseURL() { return platform::Paths::join(platform::Paths::murmeloDir(), "cloud-speech-paused.json"); }

// An empty request key never matches, even against an empty saved key.
bool pauseApplies(const std::string& requestKey, const std::string& savedKey) {
    return !requestKey.empty() && requestKey == savedKey;
}

bool isActive(const std::optional<Pause>& p, const std::string& keyFingerprint, double now) {
    // Example: at = T, pauseLength 21600; at T + 21599 it holds, at exactly T + 21600 it lapses. A
    // time before at, such as after the clock moved back, does not hold.
    return p && p->key == keyFingerprint && now - p->at < pauseLength && now >= p->at;
}

void pause(Failure failure, const std::string& key, double now) {
    if (!pauseApplies(key, config().key)) return;  // a late refusal for a replaced key pauses nothing
    const nlohmann::json doc = {
        {"reason", rawValue(failure)}, {"at", now - referenceDateOffset}, {"key", fingerprint(key)}};
    platform::Files::atomicWrite(pauseURL(), IsoJson::encode(doc), 0600);
    platform::Files::setMode(pauseURL(), 0600);
    Stats::record("refine.cloud.paused");
    // A quota refusal also tells CloudCredits the credit was refused.
    if (failure == Failure::quota) CloudCredits::refused();
    announce();
}

std::optional<Pause> currentPause(double now) {
    const std::string saved = config().key;
    // With no saved key there is nothing to pause, so the file is not read.
    if (saved.empty()) return std::nullopt;
    auto p = readPause();
    // Comparing against the saved key's fingerprint means that replacing the key ends the pause at
    // once.
    if (!isActive(p, fingerprint(saved), now)) return std::nullopt;
    return p;
}

void resume() {
    platform::Files::remove(pauseURL());
    announce();
}

}  // namespace murmelo::CloudSpeech
