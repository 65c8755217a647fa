#pragma once
// Offscreen renders of sample status menus: four states (at rest, hovered, Accessibility missing
// with an empty history, an update ready) in light and dark, built from the real rows, strip and
// palette with fixed sample texts, written as PNG files for a person to look at.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace murmelo::MenuBarShot {

inline constexpr const char* states[] = {"rest", "hover", "trouble-empty", "update"};

// The sample menu of one state, top to bottom.
std::vector<std::shared_ptr<QWidget>> sample(const std::string& state);
// The views stacked on a menu panel, 320 points wide and as high as the views plus 25, at scale 2,
// written to `path`; false when nothing was written.
bool render(const std::vector<std::shared_ptr<QWidget>>& views, bool dark, const std::string& path);
// All eight renders into `folder` (created when missing); the paths written, in writing order.
std::vector<std::string> write(const std::string& folder);

}  // namespace murmelo::MenuBarShot
