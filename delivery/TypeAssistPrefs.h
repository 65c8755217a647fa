#pragma once
// Every typing-assistance setting, kept in the standard user defaults: the watched apps, the
// proofread and suggest switches, the improve style, the shortcut that uses an offer, the fixed
// improve chords, the two one-time migrations of older settings, and the one notice posted when a
// setting changes. Nothing is cached: every getter reads the store, and a value of the wrong kind
// reads as absent.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {
class Defaults;
}

namespace murmelo::TypeAssistPrefs {

// Posted on the default center, no object, after every setter but `setUseKeyName`.
inline constexpr const char* changed = "MurmeloTypeAssistChanged";

inline constexpr const char* appsKey = "typeAssistApps";
inline constexpr const char* extraBundlesKey = "typeAssistExtraBundles";
inline constexpr const char* autoKey = "typeAssistAuto";
inline constexpr const char* suggestKey = "typeAssistSuggest";
inline constexpr const char* styleKey = "typeAssistStyle";
inline constexpr const char* useKeyCodeKey = "typeAssistUseKeyCode";
inline constexpr const char* useKeyModsKey = "typeAssistUseKeyMods";
inline constexpr const char* useKeyNameKey = "typeAssistUseKeyName";
inline constexpr const char* appsMigrationKey = "typeAssistAppsMigration";
inline constexpr int64_t appsMigrationVersion = 1;
inline constexpr const char* suggestMigrationKey = "typeAssistSuggestOnDemandMigration";

// Carbon modifier masks.
inline constexpr int64_t commandMask = 256, shiftMask = 512, optionMask = 2048, controlMask = 4096;

// The store every getter and setter uses: the standard defaults.
platform::Defaults& d();

// Ids of the watched apps; the default set when no list of texts is stored; an empty list watches nothing.
std::set<std::string> apps();
void setApps(const std::set<std::string>& ids);  // stored sorted ascending
// Bundles of further apps to watch as one extra app, in stored order (set from outside only).
std::vector<std::string> extraBundles();
// Proofread typed sentences on their own; offer an improved message after a typing pause.
bool autoOn();
void setAuto(bool on);
bool suggest();
void setSuggest(bool on);
// The improve style's key: "keep" when absent; a stored text outside `styles()` comes back as stored.
std::string style();
void setStyle(const std::string& key);
const std::vector<std::string>& styles();                   // menu order
const std::map<std::string, std::string>& styleTitles();  // key -> title

// The shortcut that uses an offer: virtual key code (36, Return), Carbon mask (768, Command-Shift)
// and the key's printed name ("↩"). The integers count only when an integer is stored.
int64_t useKeyCode();
void setUseKeyCode(int64_t code);
int64_t useKeyMods();
void setUseKeyMods(int64_t mods);
std::string useKeyName();
void setUseKeyName(const std::string& name);  // posts nothing
// "⇧⌘↩" with the defaults; "Command-Shift-Return" spoken.
std::string useKeyLabel();
std::string useKeySpoken();
// Modifier symbols ⌃ ⌥ ⇧ ⌘ (each when its bit is set, in that order), then the name.
std::string shortcutLabel(int64_t mods, const std::string& name);
// A shortcut needs Command, Option or Control; a bare key or Shift alone is refused.
bool acceptable(int64_t mods);
void setUseKey(int64_t code, int64_t mods, const std::string& name);  // writes the three, posts once
void resetUseKey();                                                   // removes the three, posts once

// The improve and polish chords (virtual key 34 is I, 35 is P).
inline constexpr uint32_t improveKeyCode = 34, improveKeyMods = 6144;
inline constexpr const char* improveKeyLabel = "⌃⌥I";
inline constexpr const char* improveKeySpoken = "Control-Option-I";
inline constexpr uint32_t polishKeyCode = 35, polishKeyMods = 6400;
inline constexpr const char* polishKeyLabel = "⌃⌥⌘P";
inline constexpr uint32_t polishKeyCodeI = 34, polishKeyModsI = 6400;
inline constexpr const char* polishKeyLabelI = "⌃⌥⌘I";
struct Chord {
    uint32_t code;
    uint32_t mods;
    const char* label;
};
// What the improve hotkeys register, in this order.
inline constexpr std::array<Chord, 3> polishChords = {{{polishKeyCode, polishKeyMods, polishKeyLabel},
                                                       {polishKeyCodeI, polishKeyModsI, polishKeyLabelI},
                                                       {improveKeyCode, improveKeyMods, improveKeyLabel}}};

// Once per store: an older watched-apps list gains Slack; a store with no list stays without one.
void migrateApps(platform::Defaults& defaults);
// Once per store: the suggest switch is turned off (suggestions became on-demand).
void migrateSuggestToOnDemand(platform::Defaults& defaults);

// The watched-apps migration's self-test on scratch suites; prints one PASS or FAIL line.
bool selftestMigration();
// Removes a finished scratch suite (the battery sets the self-tests' shared discard; the default
// removes the suite's domain and its file).
extern std::function<void(const std::string& suite)> discardScratch;

}  // namespace murmelo::TypeAssistPrefs
