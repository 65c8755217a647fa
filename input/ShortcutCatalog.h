#pragma once
// The app's keyboard shortcuts as one table of rows that render as key caps: fixed rows, one row per
// main-window pane, and the dictation key's row read from the settings. It describes shortcuts that
// other parts implement; it registers nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

struct ShortcutSpec {
    enum class Group { dictating, panes, window };
    // Modifier keys, with the platform's modifier-flag values.
    enum Modifier : uint64_t { shift = 1ULL << 17, control = 1ULL << 18, option = 1ULL << 19, command = 1ULL << 20 };

    std::string label;
    std::string key;  // one character, or a longer key name; empty for a row without a binding
    uint64_t modifiers = 0;
    Group group = Group::dictating;

    // Key caps: ⌃ ⌥ ⇧ ⌘ for the modifiers present, then the key (one character upper-cased).
    std::vector<std::string> caps() const;
    // The caps joined: the row's binding.
    std::string flat() const;

    static std::string text(Group g);
    static std::optional<Group> groupFromText(std::string_view text);
    // The order the groups are shown in.
    static const std::vector<Group>& display();
};

class ShortcutCatalog {
public:
    struct PaneEntry {
        std::string title;
        int shortcutNumber;
    };
    // The main window's panes in sidebar order. The window area supplies the real list at launch.
    static std::function<std::vector<PaneEntry>()> panes;

    static std::vector<ShortcutSpec> all();
    static std::vector<ShortcutSpec> inGroup(ShortcutSpec::Group group);
    struct HoldKeyRow {
        std::string label;
        std::vector<std::string> caps;
    };
    // "Hold to dictate" in hold mode, else "Press to dictate", with the hold key's title; read afresh.
    static HoldKeyRow holdKeyRow();
    // Prints one "FAIL shortcuts/" line per failed check and a summary line when all pass.
    static bool selftest();

    // What two rows compare by when the table is checked for collisions: the caps joined. A seam, so a
    // test can weaken the real check and watch the self-test's decoys catch it.
    static std::function<std::string(const ShortcutSpec&)> bindingOf;
    struct TableFailure {
        std::string name;
        std::string detail;
    };
    // The checks every table goes through, the real one and the self-test's broken decoys alike:
    // every pane has a row, no two rows share a binding, no two rows share a label, every row is labelled.
    static std::vector<TableFailure> checkTable(const std::vector<ShortcutSpec>& rows, const std::vector<PaneEntry>& panes);
};

}  // namespace murmelo
