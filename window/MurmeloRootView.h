#pragma once
// The main window's root view. For now only the sidebar's ground, which the menu and dialog kit's
// themes also use as their background, so both sit on one colour.
#include "QMMenuKit/Theme.h"

namespace murmelo::MurmeloRootView {

// The sidebar's background for the dark (true) or light (false) appearance.
QMColor sidebarGround(bool dark);

}  // namespace murmelo::MurmeloRootView
