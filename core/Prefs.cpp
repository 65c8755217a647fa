/*
 * Reads and writes the app's settings in the standard preference store, and each getter falls back
 * to a fixed default when its key gives nothing. Enum settings are stored as raw text and parsed
 * back through enumFromRaw, so an unknown word reads as the default. Some setters do more than
 * write: they clear a dependent key, post a notification or call the pill-ink refresh hook, always
 * after the write so listeners see the new value. plainBool is the lenient reader used for the
 * one-time markers.
 */
#include "core/Prefs.h"

#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace murmelo {
namespace {

using platform::Defaults;
using platform::DefaultsValue;

// R1: the text under the key parsed as the enum; nothing or an unknown word gives nothing.
template <RawTextEnum E>
std::optional<E> storedEnum(const Defaults& s, const char* key) {
    auto text = s.string(key);
    if (!text) return std::nullopt;
    return enumFromRaw<E>(*text);
}

template <RawTextEnum E>
void writeEnum(Defaults& s, const char* key, E v) {
    // Stored as the enum's raw text, the same form storedEnum reads back.
    s.setString(key, rawValue(v));
}

std::string textOr(const Defaults& s, const char* key, const std::string& fallback) {
    return s.string(key).value_or(fallback);
}

void writeOptionalText(Defaults& s, const char* key, const std::optional<std::string>& v) {
    // An empty optional removes the key, so the getter then gives no value instead of an empty
    // string.
    if (v)
        s.setString(key, *v);
    else
        s.remove(key);
}

void refreshPillInk() {
    // The hook stays empty until someone assigns it through pillInkRefresh(); an empty hook is
    // skipped.
    if (auto& f = Prefs::pillInkRefresh()) f();
}

}  // namespace

Defaults& Prefs::store() {
    // Taken once (function-local static: initialised once under the language's own guard).
    static Defaults& s = Defaults::standard();
    return s;
}

std::function<void()>& Prefs::pillInkRefresh() {
    // One shared hook; assigning a new function replaces the previous one.
    static std::function<void()> f;
    return f;
}

bool Prefs::plainBool(const Defaults& s, const std::string& key) {
    auto v = s.object(key);
    // A missing key reads false.
    if (!v) return false;
    switch (v->kind()) {
        case DefaultsValue::Kind::boolean: return *v->asBool();
        case DefaultsValue::Kind::integer: return *v->asInteger() != 0;
        case DefaultsValue::Kind::real: return *v->asReal() != 0.0;
        case DefaultsValue::Kind::string: {
            std::string t = *v->asString();
            // Text is lower-cased first, so "YES" and "True" count as true.
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
            if (t == "yes" || t == "true") return true;
            long long n = 0;
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
            // Otherwise the whole text must parse as a non-zero integer: "2" and "-1" give true,
            // while "0", "no", "1.5" (parsing stops at the point) and "" give false.
            return ec == std::errc() && p == t.data() + t.size() && n != 0;
        }
        // Any other kind reads false.
        default: return false;
    }
}

bool Prefs::boolOr(const Defaults& s, const std::string& key, bool fallback) {
    // Unlike plainBool, this leaves reading the value to Defaults::boolean and uses the fallback
    // whenever that gives nothing.
    return s.boolean(key).value_or(fallback);
}

int64_t Prefs::integerOr(const Defaults& s, const std::string& key, int64_t fallback) {
    return s.integer(key).value_or(fallback);
}

// ---- dictation key and trigger ----
HoldKey Prefs::holdKey() { return storedEnum<HoldKey>(store(), Key::holdKey).value_or(HoldKey::rightOption); }
void Prefs::setHoldKey(HoldKey v) { writeEnum(store(), Key::holdKey, v); }
TriggerMode Prefs::triggerMode() {
    return storedEnum<TriggerMode>(store(), Key::triggerMode).value_or(TriggerMode::hold);
}
void Prefs::setTriggerMode(TriggerMode v) { writeEnum(store(), Key::triggerMode, v); }
// doubleTapLatch and escapeCancels default to on when never set.
bool Prefs::doubleTapLatch() { return boolOr(store(), Key::doubleTapLatch, true); }
void Prefs::setDoubleTapLatch(bool v) { store().setBool(Key::doubleTapLatch, v); }
bool Prefs::escapeCancels() { return boolOr(store(), Key::escapeCancels, true); }
void Prefs::setEscapeCancels(bool v) { store().setBool(Key::escapeCancels, v); }

// ---- recognition ----
TranscriberKind Prefs::transcriber() {
    return storedEnum<TranscriberKind>(store(), Key::transcriber).value_or(TranscriberKind::personal);
}
void Prefs::setTranscriber(TranscriberKind v) { writeEnum(store(), Key::transcriber, v); }
std::string Prefs::localeID() { return textOr(store(), Key::localeID, "en-US"); }
void Prefs::setLocaleID(const std::string& v) { store().setString(Key::localeID, v); }
SpeechEngine Prefs::speechEngine() {
    return storedEnum<SpeechEngine>(store(), Key::speechEngine).value_or(SpeechEngine::automatic);
}
void Prefs::setSpeechEngine(SpeechEngine v) { writeEnum(store(), Key::speechEngine, v); }
bool Prefs::accuracyPass() { return boolOr(store(), Key::accuracyPass, true); }
void Prefs::setAccuracyPass(bool v) { store().setBool(Key::accuracyPass, v); }
// defaultAccuracyModel is used whenever no model name is stored.
std::string Prefs::accuracyModel() { return textOr(store(), Key::accuracyModel, defaultAccuracyModel); }
void Prefs::setAccuracyModel(const std::string& v) { store().setString(Key::accuracyModel, v); }
bool Prefs::studioAhead() { return boolOr(store(), Key::studioAhead, false); }

// ---- delivery ----
InjectionMode Prefs::injection() {
    return storedEnum<InjectionMode>(store(), Key::injection).value_or(InjectionMode::autoMode);
}
void Prefs::setInjection(InjectionMode v) { writeEnum(store(), Key::injection, v); }
bool Prefs::instantText() { return boolOr(store(), Key::instantText, true); }
// Switching off keeps the recorded misses; only switching on clears them.
void Prefs::setInstantText(bool v) {
    store().setBool(Key::instantText, v);
    // Switching instant text on gives every app a fresh chance.
    if (v) store().remove(Key::instantTextMisses);
}
bool Prefs::instantShort() { return boolOr(store(), Key::instantShort, false); }
void Prefs::setInstantShort(bool v) { store().setBool(Key::instantShort, v); }
bool Prefs::typeAsYouSpeak() { return boolOr(store(), Key::typeAsYouSpeak, false); }
void Prefs::setTypeAsYouSpeak(bool v) { store().setBool(Key::typeAsYouSpeak, v); }
bool Prefs::draftFirst() { return boolOr(store(), Key::draftFirst, false); }
void Prefs::setDraftFirst(bool v) { store().setBool(Key::draftFirst, v); }
bool Prefs::cleanupAllowance() { return boolOr(store(), Key::cleanupAllowance, false); }

// ---- cleanup ----
bool Prefs::tidyRules() { return boolOr(store(), Key::tidyRules, false); }
bool Prefs::localCleanup() { return boolOr(store(), Key::localCleanup, false); }
void Prefs::setLocalCleanup(bool v) { store().setBool(Key::localCleanup, v); }
bool Prefs::cloudCleanup() { return boolOr(store(), Key::cloudCleanup, false); }
void Prefs::setCloudCleanup(bool v) { store().setBool(Key::cloudCleanup, v); }
std::optional<std::string> Prefs::legacyCleanupLevel() { return store().string(Key::legacyCleanupLevel); }

// ---- history, recordings and dictionary ----
bool Prefs::keepHistory() { return boolOr(store(), Key::keepHistory, true); }
void Prefs::setKeepHistory(bool v) { store().setBool(Key::keepHistory, v); }
// History defaults to 24 hours and recordings to 7 days; the setters store whatever integer they
// are given.
int64_t Prefs::historyHours() { return integerOr(store(), Key::historyHours, 24); }
void Prefs::setHistoryHours(int64_t v) { store().setInteger(Key::historyHours, v); }
int64_t Prefs::keepRecordingsDays() { return integerOr(store(), Key::keepRecordingsDays, 7); }
void Prefs::setKeepRecordingsDays(int64_t v) { store().setInteger(Key::keepRecordingsDays, v); }
bool Prefs::autoAddToDictionary() { return boolOr(store(), Key::autoAddToDictionary, true); }
void Prefs::setAutoAddToDictionary(bool v) { store().setBool(Key::autoAddToDictionary, v); }
bool Prefs::syncZidorDictionary() { return boolOr(store(), Key::syncZidorDictionary, true); }
void Prefs::setSyncZidorDictionary(bool v) { store().setBool(Key::syncZidorDictionary, v); }

// ---- microphone ----
std::optional<std::string> Prefs::micChoiceUID() { return store().string(Key::micChoiceUID); }
void Prefs::setMicChoiceUID(const std::optional<std::string>& v) {
    writeOptionalText(store(), Key::micChoiceUID, v);
    // The notification is posted after the write, so observers read the new choice;
    // setMicChoiceName posts nothing.
    platform::NotificationCenter::defaultCenter().post(micChoiceChangedNotification);
}
std::optional<std::string> Prefs::micChoiceName() { return store().string(Key::micChoiceName); }
void Prefs::setMicChoiceName(const std::optional<std::string>& v) { writeOptionalText(store(), Key::micChoiceName, v); }
bool Prefs::followZidorMic() { return boolOr(store(), Key::followZidorMic, true); }
void Prefs::setFollowZidorMic(bool v) { store().setBool(Key::followZidorMic, v); }
bool Prefs::recordThroughCorvinet() { return boolOr(store(), Key::recordThroughCorvinet, true); }
void Prefs::setRecordThroughCorvinet(bool v) { store().setBool(Key::recordThroughCorvinet, v); }

// ---- recording display ----
HUDStyle Prefs::hudStyle() { return storedEnum<HUDStyle>(store(), Key::hudStyle).value_or(HUDStyle::caption); }
void Prefs::setHudStyle(HUDStyle v) { writeEnum(store(), Key::hudStyle, v); }
HUDStyle Prefs::hudCompactStyle() {
    auto s = storedEnum<HUDStyle>(store(), Key::hudCompactStyle);
    // Only a compact style counts here: a stored style that is not compact reads as ribbon, as
    // does a missing one.
    return s && isCompact(*s) ? *s : HUDStyle::ribbon;
}
void Prefs::setHudCompactStyle(HUDStyle v) {
    // A style that is not compact is ignored without a write, keeping the stored value.
    if (isCompact(v)) writeEnum(store(), Key::hudCompactStyle, v);
}
HUDSize Prefs::hudSize() { return storedEnum<HUDSize>(store(), Key::hudSize).value_or(HUDSize::medium); }
void Prefs::setHudSize(HUDSize v) { writeEnum(store(), Key::hudSize, v); }
HUDPosition Prefs::hudPosition() {
    return storedEnum<HUDPosition>(store(), Key::hudPosition).value_or(HUDPosition::bottom);
}
void Prefs::setHudPosition(HUDPosition v) {
    writeEnum(store(), Key::hudPosition, v);
    // Choosing a position makes the anchor follow it again until a drag sets a new one.
    store().remove(Key::hudAnchor);
}
HUDAnchor Prefs::hudAnchor() {
    // A stored anchor wins; otherwise the anchor is derived from the position.
    if (auto a = storedEnum<HUDAnchor>(store(), Key::hudAnchor)) return *a;
    switch (hudPosition()) {
        case HUDPosition::top: return HUDAnchor::top;
        case HUDPosition::centre: return HUDAnchor::centre;
        case HUDPosition::bottom: break;
    }
    // bottom, and any value the switch does not name, gives the bottom anchor.
    return HUDAnchor::bottom;
}
void Prefs::setHudAnchor(HUDAnchor v) { writeEnum(store(), Key::hudAnchor, v); }
bool Prefs::hudShowsText() { return boolOr(store(), Key::hudShowsText, true); }
void Prefs::setHudShowsText(bool v) { store().setBool(Key::hudShowsText, v); }
bool Prefs::hudShowsMeter() { return boolOr(store(), Key::hudShowsMeter, true); }
void Prefs::setHudShowsMeter(bool v) { store().setBool(Key::hudShowsMeter, v); }
HUDWave Prefs::hudWave() { return storedEnum<HUDWave>(store(), Key::hudWave).value_or(HUDWave::bars); }
void Prefs::setHudWave(HUDWave v) { writeEnum(store(), Key::hudWave, v); }
PillColor Prefs::pillColor() { return storedEnum<PillColor>(store(), Key::pillColor).value_or(PillColor::midnight); }
void Prefs::setPillColor(PillColor v) {
    writeEnum(store(), Key::pillColor, v);
    // The refresh runs after the write, so the hook reads the new colour.
    refreshPillInk();
}
// calvaneNavyHex is used until a hex colour is stored.
std::string Prefs::pillColorHex() { return textOr(store(), Key::pillColorHex, calvaneNavyHex); }
void Prefs::setPillColorHex(const std::string& v) {
    store().setString(Key::pillColorHex, v);
    // As for the colour choice: write first, then refresh.
    refreshPillInk();
}

// ---- one-time flags ----
bool Prefs::hasShownReady() { return plainBool(store(), Key::hasShownReady); }
void Prefs::setHasShownReady(bool v) { store().setBool(Key::hasShownReady, v); }

void Prefs::retireDraftFirstOnce() {
    auto& s = store();
    // The marker is read with plainBool, so any true-reading stored form stops the step.
    if (plainBool(s, Key::draftFirstRetiredMarker)) return;
    // The marker is written first, so the step runs only once even if the write below does
    // nothing.
    s.setBool(Key::draftFirstRetiredMarker, true);
    // draftFirst is forced off only when some value is stored; an absent key already reads false
    // through its default.
    if (s.object(Key::draftFirst)) s.setBool(Key::draftFirst, false);
}

}  // namespace murmelo
