#pragma once
// The main window's one store, made at launch before any window exists and kept for the app's life:
// every pane is built over it, the polish cards edit its configuration, and the menu's "Find in
// dictations" and "Reload" reach it.
#include <memory>

namespace murmelo {

class MurmeloStore;

// Makes the store (each launch makes its own) and points the menu's window seams at it.
void installMainWindowStore();
// The store made at launch; none before.
std::shared_ptr<MurmeloStore> mainWindowStore();

}  // namespace murmelo
