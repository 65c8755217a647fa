/*
 * Implements the pane's state over a `TransformList` whose read, modify and save callbacks belong
 * to the caller. Lookups go by id through `find` and `indexOf`, so edits land on the current list
 * entry rather than on a view's copy, and an id no longer listed changes nothing. Each edit
 * modifies the list and then saves; most edits also record a "transform.edited" event.
 * `signedOutFixture` is a static flag shared by every instance that forces the signed-out answers
 * in `seatsLinked` and `cloudKeyNote`.
 */
#include "transforms/TransformsPaneState.h"

#include "core/Stats.h"
#include "polish/Polish.h"
#include "speech/NameCheck.h"
#include "speech/Seats.h"
#include "transforms/TransformStore.h"

#include <QString>
#include <QUuid>

namespace murmelo {

// Off by default, so the real stored state is read.
bool TransformsPaneState::signedOutFixture = false;

namespace {

// "⌥" and the keys in ascending order joined by ", ⌥".
std::string optionKeys(const std::set<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "⌥" : ", ⌥") + k;
    return out;
}

}  // namespace

const std::vector<std::string>& TransformsPaneState::bannerApps() {
    static const std::vector<std::string> apps = {"com.anthropic.claudefordesktop", "com.tinyspeck.slackmacgap",
                                                  "com.apple.mail", "com.openai.chat", "com.apple.Notes"};
    return apps;
}

const std::vector<std::string>& TransformsPaneState::keyNumbers() {
    static const std::vector<std::string> keys = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    return keys;
}

TransformsPaneState::TransformsPaneState(TransformList list) : list_(std::move(list)) {}

// The pointer points into the list that `read` returns, so it is valid only until the list next
// changes.
const Transform* TransformsPaneState::find(const std::string& id) const {
    for (const auto& t : list_.read())
        if (t.id == id) return &t;
    return nullptr;
}

// Returns a signed index so that -1 can mean the id is not listed.
long TransformsPaneState::indexOf(const std::string& id) const {
    const auto& l = list_.read();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].id == id) return static_cast<long>(i);
    return -1;
}

void TransformsPaneState::savedAndCounted() {
    list_.save();
    Stats::record("transform.edited", 0, 0);
}

std::optional<Transform> TransformsPaneState::current() const {
    // A picked id that was deleted or never existed falls back to the first transform, so the pane
    // shows something whenever the list is non-empty.
    if (const Transform* t = find(selected)) return *t;
    const auto& l = list_.read();
    if (l.empty()) return std::nullopt;
    return l.front();
}

bool TransformsPaneState::isHighlighted(const Transform& transform) const {
    const auto shown = current();
    return shown && shown->id == transform.id;
}

bool TransformsPaneState::seatsLinked() {
    if (signedOutFixture) return false;
    // Either a stored seats access or an account token counts as linked.
    return Seats::access().has_value() || NameCheck::account().has_value();
}

std::optional<std::string> TransformsPaneState::cloudKeyNote() {
    return Transform::cloudKeyNote(signedOutFixture ? false : Polish::isConfigured());
}

std::string TransformsPaneState::createNew() {
    std::set<std::string> taken;
    for (const auto& t : list_.read()) taken.insert(t.shortcutKey);
    std::string key;
    // With "1", "2" and "4" taken, the key is "3". With all nine taken, the key stays empty and
    // the new transform has no key.
    for (const auto& k : keyNumbers())
        if (!taken.count(k)) {
            key = k;
            break;
        }
    Transform fresh;
    // The id is "custom-" plus the first eight characters of a fresh UUID in upper case.
    fresh.id = "custom-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper().toStdString();
    fresh.name = "My transform";
    fresh.shortcutKey = key;
    fresh.kind = Transform::Kind::prompt;
    fresh.builtIn = false;
    list_.modify([&](std::vector<Transform>& l) { l.push_back(fresh); });
    list_.save();
    selected = fresh.id;
    Stats::record("transform.edited", 0, 0);
    return fresh.id;
}

void TransformsPaneState::resetToDefaults() {
    list_.modify([](std::vector<Transform>& l) { l = Transform::builtIns(); });
    list_.save();
    // Picks the Polish id without looking it up; `current` falls back to the first transform if no
    // transform has that id.
    selected = Transform::polishID;
}

void TransformsPaneState::remove(const Transform& shown) {
    list_.modify([&](std::vector<Transform>& l) {
        // `erase_if` removes every entry with that id, so duplicates go together.
        std::erase_if(l, [&](const Transform& t) { return t.id == shown.id; });
    });
    list_.save();
    const auto& l = list_.read();
    // Picks the first remaining transform. If the list is empty it picks the Polish id, and
    // `current` then answers none.
    selected = l.empty() ? std::string(Transform::polishID) : l.front().id;
}

bool TransformsPaneState::ruleOn(const Transform& shown, const std::string& rule) const {
    const Transform* t = find(shown.id);
    return t && t->isRuleOn(rule);
}

bool TransformsPaneState::setRule(const Transform& shown, const std::string& rule, bool on) {
    const long at = indexOf(shown.id);
    if (at < 0) return false;
    // `operator[]` adds a missing rule entry, so setting a rule with an unknown name still writes.
    list_.modify([&](std::vector<Transform>& l) { l[static_cast<size_t>(at)].rules[rule] = on; });
    savedAndCounted();
    return true;
}

TransformsPaneState::EditorGroup TransformsPaneState::editorGroup(const Transform& transform) {
    switch (transform.kind) {
        case Transform::Kind::rules:
            // A rules transform gets switches only when `showsRules` says so; otherwise it gets
            // the Polish explanation.
            return transform.showsRules() ? EditorGroup::ruleSwitches : EditorGroup::polishExplanation;
        case Transform::Kind::template_: return EditorGroup::outputShape;
        case Transform::Kind::prompt: return EditorGroup::prompt;
    }
    // Reached only for a kind value outside the listed enumerators, which falls back to the prompt
    // editor.
    return EditorGroup::prompt;
}

std::vector<std::pair<std::string, std::string>> TransformsPaneState::keyOptions() {
    std::vector<std::pair<std::string, std::string>> out = {{"None", ""}};
    for (const auto& k : keyNumbers()) out.emplace_back(k, k);
    return out;
}

std::optional<std::string> TransformsPaneState::collisionWarning(const std::vector<Transform>& transforms) {
    const auto keys = TransformStore::collisions(transforms);
    if (keys.empty()) return std::nullopt;
    // For colliding keys {"2","5"} this reads "Two transforms share ⌥2, ⌥5. …".
    return "Two transforms share " + optionKeys(keys) + ". Only one of them will fire. Give the other a different key.";
}

std::optional<std::string> TransformsPaneState::tavelinWarning(const std::vector<Transform>& transforms,
                                                               const std::set<std::string>& tavelinDigits) {
    std::set<std::string> keys;
    for (const auto& t : transforms)
        if (!t.shortcutKey.empty() && tavelinDigits.count(t.shortcutKey)) keys.insert(t.shortcutKey);
    if (keys.empty()) return std::nullopt;
    return "Tavelin uses " + optionKeys(keys) +
           ", so those keys stay with Tavelin. Pick another number for that transform.";
}

std::vector<std::string> TransformsPaneState::warnings(const std::vector<Transform>& transforms,
                                                       const std::set<std::string>& tavelinDigits) {
    std::vector<std::string> out;
    if (auto w = collisionWarning(transforms)) out.push_back(*w);
    if (auto w = tavelinWarning(transforms, tavelinDigits)) out.push_back(*w);
    return out;
}

std::vector<TransformsPaneState::Face> TransformsPaneState::faces(
    const std::function<bool(const std::string&)>& installed,
    const std::function<std::optional<AppIcon>(const std::string&)>& icon) {
    std::vector<std::string> kept;
    for (const auto& id : bannerApps()) {
        // Stops after five installed apps, before any icon is looked up, so an app without an icon
        // lowers the count below five instead of letting a later app in.
        if (kept.size() == 5) break;
        // An injected lookup, when given, replaces the app rules' one; the same holds for the icon
        // below.
        if (installed ? installed(id) : AppRules::isInstalled(id)) kept.push_back(id);
    }
    std::vector<Face> out;
    for (const auto& id : kept) {
        const auto image = icon ? icon(id) : AppRules::icon(id);
        if (!image) continue;
        out.push_back({id, *image, AppRules::displayName(id)});
    }
    return out;
}

}  // namespace murmelo
