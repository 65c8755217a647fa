#pragma once
// The seven panes of the main window in sidebar order. Stored and handed around by raw text (menu
// items carry it as their represented object); equality goes by that text.
#include "core/RawText.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

enum class Pane { dictations, insights, dictionary, snippets, style, transforms, settings };

template <>
struct RawWords<Pane> {
    static constexpr std::pair<Pane, std::string_view> table[] = {
        {Pane::dictations, "dictations"}, {Pane::insights, "insights"},   {Pane::dictionary, "dictionary"},
        {Pane::snippets, "snippets"},     {Pane::style, "style"},         {Pane::transforms, "transforms"},
        {Pane::settings, "settings"}};
};

namespace Panes {

// The seven panes in sidebar order.
std::vector<Pane> allCases();
// Exactly one of the seven raw values (case and all); nothing for any other text.
std::optional<Pane> fromRaw(std::string_view raw);
std::string title(Pane pane);
// The system symbol of the sidebar icon.
std::string symbol(Pane pane);
// The position in sidebar order counted from 1: the "Go" menu's Command-digit.
int shortcutNumber(Pane pane);

}  // namespace Panes
}  // namespace murmelo
