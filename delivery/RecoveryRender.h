#pragma once
// The recovery card's render check: the card drawn offscreen at 2x for four texts in light and dark,
// written as PNG files, with the title fitting, the whole text showing and Copy usable judged for
// each; then a negative control (a disabled Copy must read as unusable) and a title control (the old,
// longer title must overflow where the current one fits).
#include <string>
#include <utility>
#include <vector>

namespace murmelo::RecoveryRender {

// (state name, text), in render order.
const std::vector<std::pair<std::string, std::string>>& states();
// Renders into `folder` (created when missing) and prints one line per check; true when all passed.
bool run(const std::string& folder);

}  // namespace murmelo::RecoveryRender
