#pragma once
// The main window's seven panes in sidebar order: the raw value a menu item carries and the title.
#include <array>
#include <string_view>

namespace murmelo {

struct PaneRow {
    const char* raw;
    const char* title;
};
inline constexpr std::array<PaneRow, 7> panes{{{"dictations", "Dictations"},
                                               {"insights", "Insights"},
                                               {"dictionary", "Dictionary"},
                                               {"snippets", "Snippets"},
                                               {"style", "Style"},
                                               {"transforms", "Transforms"},
                                               {"settings", "Settings"}}};

// Whether a text names one of the panes (`Pane(rawValue:)` gives something).
inline bool isPane(std::string_view raw) {
    for (const auto& p : panes)
        if (raw == p.raw) return true;
    return false;
}

}  // namespace murmelo
