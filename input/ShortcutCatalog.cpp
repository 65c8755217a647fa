/*
 * Builds the shortcut table, renders rows as key caps and checks the table for coverage and
 * clashes. all() assembles rows afresh on each call: two dictating rows, one command-digit row per
 * pane the hook returns, then fixed section and window rows. caps() always orders the modifiers
 * control, option, shift, command and ends with the key. flat() joins the caps into the binding
 * string that checkTable compares through the bindingOf seam. selftest runs checkTable on the real
 * table and on two broken copies that must be caught.
 */
#include "input/ShortcutCatalog.h"

#include "input/HoldKey.h"

#include <iostream>
#include <map>
#include <set>

namespace murmelo {

namespace {
std::string upperOne(const std::string& key) {
    // One character: an ASCII letter is upper-cased; a symbol (arrows, punctuation) has no case.
    if (key.size() == 1) return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    return key;
}

// Reads the UTF-8 lead byte to get the character's byte length, and calls the key one character
// only when its size matches. Example: the up arrow's lead byte is 0xE2, giving 3, which equals
// its size. "Space" gives 1 against a size of 5, so it is a key name.
bool oneCharacter(const std::string& key) {
    if (key.empty()) return false;
    const auto c = static_cast<unsigned char>(key[0]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    return key.size() == len;
}

// Formats caps as a bracketed, quoted, comma-separated list for failure messages.
std::string listText(const std::vector<std::string>& caps) {
    std::string out = "[";
    for (size_t i = 0; i < caps.size(); ++i) out += (i ? ", \"" : "\"") + caps[i] + "\"";
    return out + "]";
}
}  // namespace

std::vector<std::string> ShortcutSpec::caps() const {
    if (key.empty()) return {};
    std::vector<std::string> out;
    if (modifiers & control) out.push_back("\u2303");
    if (modifiers & option) out.push_back("\u2325");
    if (modifiers & shift) out.push_back("\u21E7");
    if (modifiers & command) out.push_back("\u2318");
    // Only a single character goes through upperOne; a longer key name keeps its spelling.
    out.push_back(oneCharacter(key) ? upperOne(key) : key);
    return out;
}

std::string ShortcutSpec::flat() const {
    std::string out;
    for (const auto& c : caps()) out += c;
    return out;
}

std::string ShortcutSpec::text(Group g) {
    switch (g) {
        case Group::dictating: return "Dictating";
        case Group::panes: return "Going to a pane";
        case Group::window: return "The window";
    }
    return {};
}

// The inverse of text, found by scanning the display order; text that no group renders gives no
// group.
std::optional<ShortcutSpec::Group> ShortcutSpec::groupFromText(std::string_view t) {
    for (auto g : display())
        if (text(g) == t) return g;
    return std::nullopt;
}

const std::vector<ShortcutSpec::Group>& ShortcutSpec::display() {
    static const std::vector<Group> v{Group::dictating, Group::panes, Group::window};
    return v;
}

// The default pane list, numbered 1 to 7, used until the window area replaces the hook. Each entry
// becomes a command-plus-digit row in all().
std::function<std::vector<ShortcutCatalog::PaneEntry>()> ShortcutCatalog::panes = [] {
    return std::vector<PaneEntry>{{"Dictations", 1}, {"Insights", 2}, {"Dictionary", 3}, {"Snippets", 4},
                                  {"Style", 5},      {"Transforms", 6}, {"Settings", 7}};
};

std::vector<ShortcutSpec> ShortcutCatalog::all() {
    using G = ShortcutSpec::Group;
    constexpr uint64_t cmd = ShortcutSpec::command;
    std::vector<ShortcutSpec> rows{
        {"Start or stop dictating", "d", cmd, G::dictating},
        {"Open the window", "o", cmd, G::dictating},
    };
    // An empty hook yields no pane rows instead of a call on an empty function. The hook is called
    // again on every build.
    for (const auto& p : panes ? panes() : std::vector<PaneEntry>{})
        rows.push_back({p.title, std::to_string(p.shortcutNumber), cmd, G::panes});
    const std::vector<ShortcutSpec> rest{
        {"Previous section", "\u2191", ShortcutSpec::shift | cmd, G::panes},
        {"Next section", "\u2193", ShortcutSpec::shift | cmd, G::panes},
        {"Find in dictations", "f", cmd, G::window},
        {"Reload from disk", "r", cmd, G::window},
        {"Open Settings", ",", cmd, G::window},
        {"Close the window", "w", cmd, G::window},
        {"Minimise", "m", cmd, G::window},
        {"Hide Murmelo", "h", cmd, G::window},
        {"Quit Murmelo", "q", cmd, G::window},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

std::vector<ShortcutSpec> ShortcutCatalog::inGroup(ShortcutSpec::Group group) {
    std::vector<ShortcutSpec> out;
    // Rebuilds the whole table through all() and keeps the group's rows in table order.
    for (auto& r : all())
        if (r.group == group) out.push_back(r);
    return out;
}

ShortcutCatalog::HoldKeyRow ShortcutCatalog::holdKeyRow() {
    HoldKeyRow row;
    // Both settings are read on each call, so the row follows setting changes without caching.
    row.label = Prefs::triggerMode() == TriggerMode::hold ? "Hold to dictate" : "Press to dictate";
    row.caps = {title(Prefs::holdKey())};
    return row;
}

std::function<std::string(const ShortcutSpec&)> ShortcutCatalog::bindingOf = [](const ShortcutSpec& r) { return r.flat(); };

// Every check appends its failures without stopping the others, so one table can report several.
// Failure names start with a fixed prefix, which selftest's caught() matches.
std::vector<ShortcutCatalog::TableFailure> ShortcutCatalog::checkTable(const std::vector<ShortcutSpec>& rows,
                                                                       const std::vector<PaneEntry>& paneList) {
    std::vector<TableFailure> out;
    // every pane has a row
    std::set<std::string> titles;
    for (const auto& p : paneList) titles.insert(p.title);
    // Counts pane-group rows whose label equals a pane title and compares that with the number of
    // panes. Example: seven panes with seven matching rows pass; an eighth pane with no row gives
    // "7 pane shortcuts for 8 panes".
    size_t paneRows = 0;
    for (const auto& r : rows)
        if (r.group == ShortcutSpec::Group::panes && titles.count(r.label)) ++paneRows;
    if (paneRows != paneList.size())
        out.push_back({"every-pane-has-a-shortcut",
                       std::to_string(paneRows) + " pane shortcuts for " + std::to_string(paneList.size()) + " panes"});

    // no two rows share a binding
    std::map<std::string, std::string> seen;
    for (const auto& r : rows) {
        if (r.key.empty()) continue;
        const auto b = bindingOf ? bindingOf(r) : r.flat();
        // emplace keeps the first label for a binding, so each later row with that binding is
        // reported against the first one. The failure name uses flat() even when bindingOf is
        // replaced.
        auto [it, fresh] = seen.emplace(b, r.label);
        if (!fresh) out.push_back({"no-collision/" + r.flat(), "\"" + it->second + "\" and \"" + r.label + "\" share " + r.flat()});
    }

    // no duplicate labels
    std::map<std::string, int> labels;
    // The std::map visits labels in sorted order and reports each duplicated label once, with its
    // count.
    for (const auto& r : rows) ++labels[r.label];
    for (const auto& [label, n] : labels)
        if (n > 1) out.push_back({"no-duplicate-label/" + label, std::to_string(n) + " rows are both called \"" + label + "\""});

    // every row is labelled
    for (const auto& r : rows)
        if (r.label.empty()) out.push_back({"labelled/" + r.flat(), {}});
    return out;
}

bool ShortcutCatalog::selftest() {
    bool ok = true;
    // Each failed check prints its own line and clears ok, so the summary prints only when nothing
    // failed.
    auto fail = [&](const std::string& name, const std::string& detail = {}) {
        ok = false;
        std::cout << "FAIL shortcuts/" << name << (detail.empty() ? "" : ": " + detail) << std::endl;
    };
    const auto rows = all();
    const auto paneList = panes ? panes() : std::vector<PaneEntry>{};

    // The real table: panes covered, bindings unique, labels unique and present.
    for (const auto& f : checkTable(rows, paneList)) fail(f.name, f.detail);

    // Decoys: broken tables fed through the same checks must be caught, or those checks prove nothing.
    auto caught = [](const std::vector<TableFailure>& failures, const std::string& prefix) {
        for (const auto& f : failures)
            if (f.name.rfind(prefix, 0) == 0) return true;
        return false;
    };
    {
        // The real table with a second row bound to the first bound row's keys.
        auto broken = rows;
        // Copies the first bound row's key and modifiers under a new, unique label, so only the
        // collision check is provoked. With no bound row, nothing is added and this check fails.
        for (const auto& r : rows)
            if (!r.key.empty()) {
                broken.push_back({"A second binding", r.key, r.modifiers, r.group});
                break;
            }
        if (!caught(checkTable(broken, paneList), "no-collision/"))
            fail("collision-check-can-fail", "two identical bindings were not detected, so the real check proves nothing");
    }
    {
        // A pane the table has no row for.
        auto morePanes = paneList;
        // The extra pane's title matches no row, so the count falls one short of the pane list.
        morePanes.push_back({"A pane with no shortcut", 0});
        if (!caught(checkTable(rows, morePanes), "every-pane-has-a-shortcut"))
            fail("pane-check-can-fail", "a pane without a shortcut was not detected, so the real check proves nothing");
    }

    // caps order on a real row
    std::vector<std::string> settingsCaps;
    for (const auto& r : rows)
        if (r.label == "Open Settings" && r.group == ShortcutSpec::Group::window) settingsCaps = r.caps();
    if (settingsCaps != std::vector<std::string>{"\u2318", ","}) fail("caps-order", "got " + listText(settingsCaps));

    // full modifier order
    const ShortcutSpec full{"k", "k", ShortcutSpec::command | ShortcutSpec::shift | ShortcutSpec::option | ShortcutSpec::control,
                            ShortcutSpec::Group::window};
    // The flags are given command first, but the caps must still come out control, option, shift,
    // command, with the lower-case k upper-cased.
    if (full.caps() != std::vector<std::string>{"\u2303", "\u2325", "\u21E7", "\u2318", "K"})
        fail("caps-full-order", "got " + listText(full.caps()));

    // an unbound row renders nothing
    const ShortcutSpec unbound{"none", "", ShortcutSpec::command, ShortcutSpec::Group::window};
    if (!unbound.caps().empty()) fail("unbound-renders-nothing", "got " + listText(unbound.caps()));

    // every group has a row
    for (auto g : ShortcutSpec::display()) {
        bool any = false;
        // The panes group also holds the two section rows, so it stays populated even when the
        // pane hook yields nothing.
        for (const auto& r : rows) any = any || r.group == g;
        if (!any) fail("group-populated/" + ShortcutSpec::text(g));
    }

    if (ok)
        std::cout << "shortcuts selftest OK (" << rows.size() << " bindings, all unique, " << paneList.size()
                  << " panes generated, 2 decoys caught)" << std::endl;
    return ok;
}

}  // namespace murmelo
