/*
 * Reads and writes the typing-assistance settings in the standard defaults. Every getter goes to
 * the store and falls back to a fixed default when the value is missing or of the wrong kind.
 * Setters write and then post the changed notice so listeners reread; `setUseKeyName` alone posts
 * nothing. Each of the two migrations writes a marker into the store so that it runs once per
 * store. `selftestMigration` runs the apps migration on scratch suites with unique names and
 * removes them through the replaceable `discardScratch` hook.
 */
#include "delivery/TypeAssistPrefs.h"

#include "delivery/TypeAssistApps.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace murmelo::TypeAssistPrefs {

namespace {

// Posted with no object and no payload, so a listener has to reread whatever setting it needs.
void post() { platform::NotificationCenter::defaultCenter().post(changed); }

// A list whose every item is text; anything else reads as absent.
std::optional<std::vector<std::string>> texts(const platform::Defaults& store, const char* key) {
    const auto list = store.array(key);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *list) {
        // One item that is not text rejects the whole list; `apps` then returns the default set
        // instead.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Sorting gives a stable stored order. `migrateApps` relies on it after appending "slack" to the
// end, so ["messages","whatsapp"] plus slack is stored as ["messages","slack","whatsapp"].
void storeSorted(platform::Defaults& store, std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    store.set(appsKey, platform::DefaultsValue::array(nlohmann::json(ids)));
}

}  // namespace

// The default removes the suite's domain, then deletes the file at its defaults path.
std::function<void(const std::string&)> discardScratch = [](const std::string& suite) {
    platform::Defaults::removePersistentDomain(suite);
    platform::Files::remove(platform::Defaults::filePath(suite));
};

platform::Defaults& d() { return platform::Defaults::standard(); }

// A stored empty list gives an empty set, which watches nothing. Only a missing list, or one that
// is not all text, falls back to `defaultOn`.
std::set<std::string> apps() {
    const auto stored = texts(d(), appsKey);
    if (!stored) return TypeAssistApps::defaultOn();
    return {stored->begin(), stored->end()};
}

void setApps(const std::set<std::string>& ids) {
    storeSorted(d(), {ids.begin(), ids.end()});
    post();
}

std::vector<std::string> extraBundles() { return texts(d(), extraBundlesKey).value_or(std::vector<std::string>{}); }

// Absent or not a boolean reads as off; the same holds for `suggest`.
bool autoOn() { return d().boolean(autoKey).value_or(false); }
void setAuto(bool on) {
    d().setBool(autoKey, on);
    post();
}
bool suggest() { return d().boolean(suggestKey).value_or(false); }
void setSuggest(bool on) {
    d().setBool(suggestKey, on);
    post();
}

std::string style() { return d().string(styleKey).value_or("keep"); }
void setStyle(const std::string& key) {
    d().setString(styleKey, key);
    post();
}

const std::vector<std::string>& styles() {
    static const std::vector<std::string> keys = {"keep", "lift", "warm", "short", "active"};
    return keys;
}

const std::map<std::string, std::string>& styleTitles() {
    static const std::map<std::string, std::string> titles = {{"keep", "My voice"},
                                                              {"lift", "Encouraging"},
                                                              {"warm", "Warmer"},
                                                              {"short", "Shorter"},
                                                              {"active", "More direct"}};
    return titles;
}

int64_t useKeyCode() { return d().integer(useKeyCodeKey).value_or(36); }
void setUseKeyCode(int64_t code) {
    d().setInteger(useKeyCodeKey, code);
    post();
}
// 256 | 512 gives 768, Command-Shift.
int64_t useKeyMods() { return d().integer(useKeyModsKey).value_or(commandMask | shiftMask); }
void setUseKeyMods(int64_t mods) {
    d().setInteger(useKeyModsKey, mods);
    post();
}
std::string useKeyName() { return d().string(useKeyNameKey).value_or("↩"); }
void setUseKeyName(const std::string& name) { d().setString(useKeyNameKey, name); }

// The symbols always come out in this fixed order, whatever the bits. For example, 768 with "↩"
// gives "⇧⌘↩".
std::string shortcutLabel(int64_t mods, const std::string& name) {
    std::string out;
    if (mods & controlMask) out += "⌃";
    if (mods & optionMask) out += "⌥";
    if (mods & shiftMask) out += "⇧";
    if (mods & commandMask) out += "⌘";
    return out + name;
}

std::string useKeyLabel() { return shortcutLabel(useKeyMods(), useKeyName()); }

std::string useKeySpoken() {
    // Spoken, Command comes before Shift (the symbol label has them the other way round).
    const int64_t mods = useKeyMods();
    std::vector<std::string> words;
    if (mods & controlMask) words.push_back("Control");
    if (mods & optionMask) words.push_back("Option");
    if (mods & commandMask) words.push_back("Command");
    if (mods & shiftMask) words.push_back("Shift");
    static const std::map<std::string, std::string> spoken = {
        {"↩", "Return"}, {"⇥", "Tab"}, {"␣", "Space"}, {"⌫", "Delete"}, {"⎋", "Escape"}};
    const std::string name = useKeyName();
    const auto it = spoken.find(name);
    words.push_back(it == spoken.end() ? name : it->second);
    std::string out;
    // Words are joined with hyphens: 768 with "↩" gives "Command-Shift-Return". A name missing
    // from the table is spoken as it stands.
    for (const auto& w : words) out += (out.empty() ? "" : "-") + w;
    return out;
}

// 512 (Shift alone) gives false; 768 gives true, since Command is set.
bool acceptable(int64_t mods) { return (mods & (commandMask | optionMask | controlMask)) != 0; }

// All three keys are written before the single post, so listeners never see a half-changed
// shortcut.
void setUseKey(int64_t code, int64_t mods, const std::string& name) {
    d().setInteger(useKeyCodeKey, code);
    d().setInteger(useKeyModsKey, mods);
    d().setString(useKeyNameKey, name);
    post();
}

// Once the keys are removed, the getters fall back to 36, 768 and "↩".
void resetUseKey() {
    d().remove(useKeyCodeKey);
    d().remove(useKeyModsKey);
    d().remove(useKeyNameKey);
    post();
}

void migrateApps(platform::Defaults& defaults) {
    // A store already marked at this version returns without touching its list.
    if (defaults.integer(appsMigrationKey).value_or(0) >= appsMigrationVersion) return;
    // Only a stored text list that lacks "slack" gains it; a missing list stays missing, so `apps`
    // keeps giving `defaultOn`. The marker below is written in every case, so Slack turned off
    // later is not added back.
    if (auto list = texts(defaults, appsKey); list && std::find(list->begin(), list->end(), "slack") == list->end()) {
        list->push_back("slack");
        storeSorted(defaults, std::move(*list));
    }
    defaults.setInteger(appsMigrationKey, appsMigrationVersion);
}

void migrateSuggestToOnDemand(platform::Defaults& defaults) {
    // On the first run, suggest is set off whatever it held before, and the marker keeps later
    // runs from changing it again.
    if (defaults.boolean(suggestMigrationKey).value_or(false)) return;
    defaults.setBool(suggestKey, false);
    defaults.setBool(suggestMigrationKey, true);
}

bool selftestMigration() {
    std::vector<std::string> failed;
    const auto check = [&](const char* name, bool ok) {
        if (!ok) failed.push_back(name);
    };
    const auto list = [](const std::vector<std::string>& ids) { return platform::DefaultsValue::array(nlohmann::json(ids)); };
    using Ids = std::optional<std::vector<std::string>>;
    std::vector<std::string> names;
    // Each suite gets a uuid-based name, so runs do not collide. The names are recorded so that
    // every suite is discarded, even after a failed check.
    const auto scratch = [&]() {
        names.push_back(std::string("murmelo-selftest-apps-") + platform::Crypto::uuidString());
        return platform::Defaults::suite(names.back());
    };
    // When `suite` yields no store, the first check counts as failed.
    if (auto old = scratch()) {
        old->set(appsKey, list({"messages", "whatsapp"}));
        migrateApps(*old);
        const auto after = texts(*old, appsKey);
        check("old-list-gains-slack", after == Ids({"messages", "slack", "whatsapp"}));
        check("old-list-kept-its-apps", after && std::count(after->begin(), after->end(), "messages") == 1 &&
                                            std::count(after->begin(), after->end(), "whatsapp") == 1);
        // A second run finds the marker already at the version, so a list without Slack stays as
        // written.
        old->set(appsKey, list({"messages", "whatsapp"}));
        migrateApps(*old);
        check("slack-off-stays-off", texts(*old, appsKey) == Ids({"messages", "whatsapp"}));
    } else {
        failed.push_back("old-list-gains-slack");
    }
    if (auto fresh = scratch()) {
        migrateApps(*fresh);
        // A fresh store gains only the marker, no list; Slack still reaches the user through
        // `defaultOn`.
        check("fresh-install-unchanged", !fresh->object(appsKey) && TypeAssistApps::defaultOn().count("slack") == 1);
    } else {
        failed.push_back("fresh-install-unchanged");
    }
    if (auto withSlack = scratch()) {
        withSlack->set(appsKey, list({"mail", "slack"}));
        migrateApps(*withSlack);
        check("list-with-slack-unchanged", texts(*withSlack, appsKey) == Ids({"mail", "slack"}));
    } else {
        failed.push_back("list-with-slack-unchanged");
    }
    // When `discardScratch` has been emptied, the scratch suites are left in place.
    for (const auto& name : names)
        if (discardScratch) discardScratch(name);
    if (failed.empty()) {
        std::cout << "PASS type-assist-apps-migration: an old list gains Slack once, Slack turned off stays off, "
                     "a fresh install is unchanged\n";
        return true;
    }
    std::string joined;
    for (const auto& f : failed) joined += (joined.empty() ? "" : ", ") + f;
    std::cout << "FAIL type-assist-apps-migration: " << joined << "\n";
    return false;
}

}  // namespace murmelo::TypeAssistPrefs
