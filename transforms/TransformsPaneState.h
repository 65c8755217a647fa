#pragma once
// What the Transforms pane knows and does, free of any view: the picked transform and the one shown,
// the highlighted card, the new transform, the reset, the delete, the editor's reads and writes of
// one field or rule, the two key warnings, the cloud-key note, the banner's faces and which editor
// group a transform gets. The list itself is the main window store's; this layer reaches it through
// `TransformList` (the store sits above transforms/, so it is handed in rather than included).
// Every change is one published change of the list and one save. Main thread only.
#include "format/AppRules.h"
#include "transforms/Transform.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

// The list the pane edits: read it, change it in one announced step, save it (the file and the
// Option-digit keys).
struct TransformList {
    std::function<const std::vector<Transform>&()> read;
    std::function<void(const std::function<void(std::vector<Transform>&)>&)> modify;
    std::function<void()> save;
};

class TransformsPaneState {
public:
    // The render check's signed-out look: no AI plans linked and no own model key, whatever is stored.
    static bool signedOutFixture;

    // The apps whose icons the banner may show, in order.
    static const std::vector<std::string>& bannerApps();
    // The key numbers offered to a new transform, in order.
    static const std::vector<std::string>& keyNumbers();

    explicit TransformsPaneState(TransformList list);

    // The id the person picked; "polish" each time the pane is made. Never saved.
    std::string selected = Transform::polishID;

    // The first transform with the picked id, else the first transform, else none.
    std::optional<Transform> current() const;
    bool isHighlighted(const Transform& transform) const;
    // Whether the AI plans can serve Polish: a stored seats access or an account token.
    static bool seatsLinked();
    // The header's note about the own model key; none while a provider is configured.
    static std::optional<std::string> cloudKeyNote();

    // A card's click: picks that transform and writes nothing.
    void select(const std::string& id) { selected = id; }
    // Appends "My transform" on the first free key number (none when all nine are taken), saves,
    // picks it and counts "transform.edited". Answers its id.
    std::string createNew();
    // The built-ins in their defined order replace the whole list; saves and picks Polish. Counts nothing.
    void resetToDefaults();
    // Removes every transform with the shown one's id, saves, and picks the first left (else Polish).
    void remove(const Transform& shown);

    // ---- the editor's bindings ----
    // The field of the first transform with the shown one's id; the shown one's own value when none has it.
    template <class V>
    V read(const Transform& shown, V Transform::*field) const {
        const Transform* t = find(shown.id);
        return t ? t->*field : shown.*field;
    }
    // Writes only a changed value of a transform still in the list, then saves and counts
    // "transform.edited". True when it wrote.
    template <class V>
    bool write(const Transform& shown, V Transform::*field, const V& value) {
        const long at = indexOf(shown.id);
        if (at < 0 || list_.read()[static_cast<size_t>(at)].*field == value) return false;
        list_.modify([&](std::vector<Transform>& l) { l[static_cast<size_t>(at)].*field = value; });
        savedAndCounted();
        return true;
    }
    // A missing rule entry, or a transform no longer listed, reads as off.
    bool ruleOn(const Transform& shown, const std::string& rule) const;
    // Sets (adding when missing) the rule's entry, saves and counts "transform.edited"; a transform no
    // longer listed changes nothing. True when it wrote.
    bool setRule(const Transform& shown, const std::string& rule, bool on);

    // ---- what the pane shows ----
    enum class EditorGroup { ruleSwitches, polishExplanation, outputShape, prompt };
    static EditorGroup editorGroup(const Transform& transform);
    // The key picker's choices: ("None", ""), then each digit standing for itself.
    static std::vector<std::pair<std::string, std::string>> keyOptions();
    // The collision warning (keys two transforms share), then the Tavelin warning (keys of the list
    // that Tavelin keeps, from `tavelinDigits`); each only when it has keys, keys in ascending order.
    static std::vector<std::string> warnings(const std::vector<Transform>& transforms,
                                             const std::set<std::string>& tavelinDigits);
    static std::optional<std::string> collisionWarning(const std::vector<Transform>& transforms);
    static std::optional<std::string> tavelinWarning(const std::vector<Transform>& transforms,
                                                     const std::set<std::string>& tavelinDigits);

    struct Face {
        std::string bundleID;
        AppIcon icon;
        std::string name;  // the help tag
    };
    // The installed banner apps, five at most, each with an icon; one without an icon is left out.
    // The lookups default to the app rules' cached ones.
    static std::vector<Face> faces(const std::function<bool(const std::string&)>& installed = {},
                                   const std::function<std::optional<AppIcon>(const std::string&)>& icon = {});

    // The explanation's texts.
    static std::string keyNote(const Transform& t) { return t.shortcutKey.empty() ? "no key yet" : "to use"; }
    static std::string blurbOrNote(const Transform& t) { return t.blurb.empty() ? "No description yet." : t.blurb; }

private:
    const Transform* find(const std::string& id) const;
    long indexOf(const std::string& id) const;
    void savedAndCounted();

    TransformList list_;
};

}  // namespace murmelo
