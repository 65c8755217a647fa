#pragma once
// The main window's owner and its one store, made at launch before any window exists and kept for
// the app's life: every pane is built over it, the polish cards edit its configuration, and the menu's "Find in
// dictations" and "Reload" reach it.
#include <memory>

namespace murmelo {

class MurmeloStore;

class MurmeloWindow;

// Makes the main window's owner with its store (each launch makes its own; the delegate keeps it)
// and points the menus' window seams at it, holding it weakly.
std::shared_ptr<MurmeloWindow> installMainWindow();
// The store made at launch; none before.
std::shared_ptr<MurmeloStore> mainWindowStore();

}  // namespace murmelo
