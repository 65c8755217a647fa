#pragma once
// The person's settings: one typed front over the app's standard user defaults, one static getter
// (and setter) per key. Nothing is cached and no default is registered: a key never written stays
// absent and its default lives only in the reading rule of its getter. A missing key, a value of
// the wrong kind or an unknown word reads as the default; a read never repairs the stored entry.
#include "core/PrefsEnums.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {
class Defaults;
}

namespace murmelo {

class Prefs {
public:
    // ---- keys ----
    struct Key {
        static constexpr const char* holdKey = "holdKey";
        static constexpr const char* triggerMode = "triggerMode";
        static constexpr const char* doubleTapLatch = "doubleTapLatch";
        static constexpr const char* escapeCancels = "escapeCancels";
        static constexpr const char* transcriber = "transcriber";
        static constexpr const char* localeID = "locale";
        static constexpr const char* speechEngine = "speechEngine";
        static constexpr const char* accuracyPass = "accuracyPass";
        static constexpr const char* accuracyModel = "accuracyModel";
        static constexpr const char* studioAhead = "studioAhead";
        static constexpr const char* injection = "injection";
        static constexpr const char* instantText = "instantText";
        static constexpr const char* instantShort = "instantShort";
        static constexpr const char* typeAsYouSpeak = "typeAsYouSpeak";
        static constexpr const char* draftFirst = "draftFirst";
        static constexpr const char* cleanupAllowance = "cleanupAllowance";
        static constexpr const char* tidyRules = "tidyRules";
        static constexpr const char* localCleanup = "localCleanup";
        static constexpr const char* cloudCleanup = "cloudCleanup";
        static constexpr const char* legacyCleanupLevel = "cleanupLevel";
        static constexpr const char* keepHistory = "keepHistory";
        static constexpr const char* historyHours = "historyHours";
        static constexpr const char* keepRecordingsDays = "keepRecordingsDays";
        static constexpr const char* autoAddToDictionary = "autoAddToDictionary";
        static constexpr const char* syncZidorDictionary = "syncZidorDictionary";
        static constexpr const char* micChoiceUID = "micChoiceUID";
        static constexpr const char* micChoiceName = "micChoiceName";
        static constexpr const char* followZidorMic = "followZidorMic";
        static constexpr const char* recordThroughCorvinet = "recordThroughCorvinet";
        static constexpr const char* hudStyle = "hudStyle";
        static constexpr const char* hudCompactStyle = "hudCompactStyle";
        static constexpr const char* hudSize = "hudSize";
        static constexpr const char* hudPosition = "hudPosition";
        static constexpr const char* hudAnchor = "hudAnchor";
        static constexpr const char* hudShowsText = "hudShowsText";
        static constexpr const char* hudShowsMeter = "hudShowsMeter";
        static constexpr const char* hudWave = "hudWave";
        static constexpr const char* pillColor = "pillColor";
        static constexpr const char* pillColorHex = "pillColorHex";
        static constexpr const char* hasShownReady = "hasShownReady";
        static constexpr const char* draftFirstRetiredMarker = "draftFirstRetired20261111";
        // Kept by instant text; removed here whenever instant text is switched on.
        static constexpr const char* instantTextMisses = "instantTextMisses";
    };

    // Posted on the default notification centre (no object) after every write of the microphone choice.
    static constexpr const char* micChoiceChangedNotification = "MurmeloMicChoiceChanged";
    // The named navy pill colour, the default of the custom pill colour.
    static constexpr const char* calvaneNavyHex = "#1F2753";
    // The Whisper model the accuracy helper loads when the person chose none.
    static constexpr const char* defaultAccuracyModel = "large-v3-v20240930";

    // Called after every write of the pill colour or the custom pill colour, so the display can
    // re-resolve its cached colours. Set by the recording display; empty until then.
    static std::function<void()>& pillInkRefresh();

    // ---- dictation key and trigger ----
    static HoldKey holdKey();
    static void setHoldKey(HoldKey v);
    static TriggerMode triggerMode();
    static void setTriggerMode(TriggerMode v);
    static bool doubleTapLatch();
    static void setDoubleTapLatch(bool v);
    static bool escapeCancels();
    static void setEscapeCancels(bool v);

    // ---- recognition ----
    static TranscriberKind transcriber();
    static void setTranscriber(TranscriberKind v);
    static std::string localeID();
    static void setLocaleID(const std::string& v);
    static SpeechEngine speechEngine();
    static void setSpeechEngine(SpeechEngine v);
    static bool accuracyPass();
    static void setAccuracyPass(bool v);
    static std::string accuracyModel();
    static void setAccuracyModel(const std::string& v);
    static bool studioAhead();  // read-only

    // ---- delivery ----
    static InjectionMode injection();
    static void setInjection(InjectionMode v);
    static bool instantText();
    static void setInstantText(bool v);  // true also removes the instant-miss counts
    static bool instantShort();
    static void setInstantShort(bool v);
    static bool typeAsYouSpeak();
    static void setTypeAsYouSpeak(bool v);
    static bool draftFirst();
    static void setDraftFirst(bool v);
    static bool cleanupAllowance();  // read-only

    // ---- cleanup ----
    static bool tidyRules();  // read-only
    static bool localCleanup();
    static void setLocalCleanup(bool v);
    static bool cloudCleanup();
    static void setCloudCleanup(bool v);
    static std::optional<std::string> legacyCleanupLevel();  // read-only

    // ---- history, recordings and dictionary ----
    static bool keepHistory();
    static void setKeepHistory(bool v);
    static int64_t historyHours();  // below 1 nothing expires
    static void setHistoryHours(int64_t v);
    static int64_t keepRecordingsDays();
    static void setKeepRecordingsDays(int64_t v);
    static bool autoAddToDictionary();
    static void setAutoAddToDictionary(bool v);
    static bool syncZidorDictionary();
    static void setSyncZidorDictionary(bool v);

    // ---- microphone ----
    static std::optional<std::string> micChoiceUID();
    static void setMicChoiceUID(const std::optional<std::string>& v);  // posts the choice notification
    static std::optional<std::string> micChoiceName();
    static void setMicChoiceName(const std::optional<std::string>& v);
    static bool followZidorMic();
    static void setFollowZidorMic(bool v);
    static bool recordThroughCorvinet();
    static void setRecordThroughCorvinet(bool v);

    // ---- recording display ----
    static HUDStyle hudStyle();
    static void setHudStyle(HUDStyle v);
    static HUDStyle hudCompactStyle();       // always ribbon or orb
    static void setHudCompactStyle(HUDStyle v);  // caption is ignored
    static HUDSize hudSize();
    static void setHudSize(HUDSize v);
    static HUDPosition hudPosition();
    static void setHudPosition(HUDPosition v);  // also removes the anchor, so it follows the position
    static HUDAnchor hudAnchor();               // with no stored anchor: follows the position
    static void setHudAnchor(HUDAnchor v);
    static bool hudShowsText();
    static void setHudShowsText(bool v);
    static bool hudShowsMeter();
    static void setHudShowsMeter(bool v);
    static HUDWave hudWave();
    static void setHudWave(HUDWave v);
    static PillColor pillColor();
    static void setPillColor(PillColor v);
    static std::string pillColorHex();
    static void setPillColorHex(const std::string& v);

    // ---- one-time flags ----
    static bool hasShownReady();
    static void setHasShownReady(bool v);

    // Once per launch: the first time ever, switch an existing draft-first setting off.
    static void retireDraftFirstOnce();

    // ---- the reading rules, shared with other settings owners ----
    // The store's own boolean read: a boolean as is; a number is true when not zero; a text is true
    // when it is "yes" or "true" (any case) or a non-zero integer; anything else or nothing is false.
    static bool plainBool(const platform::Defaults& store, const std::string& key);
    // A boolean entry, or `fallback` for no entry or an entry of any other kind.
    static bool boolOr(const platform::Defaults& store, const std::string& key, bool fallback);
    // An integer entry, or `fallback` for no entry or an entry of any other kind.
    static int64_t integerOr(const platform::Defaults& store, const std::string& key, int64_t fallback);

private:
    static platform::Defaults& store();
};

}  // namespace murmelo
