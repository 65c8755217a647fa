#pragma once
// The app's own configuration of the reconnect wizard: its name and slug, the brand accent and one
// row per permission the permission wizard is configured with. `install()` hands the launch and the
// app menu their reconnect hooks.
namespace murmelo::MurmeloReconnect {

// Product "Murmelo"/"murmelo", the brand accent, the permission wizard's permissions (none before it
// is configured); runs the move check.
void configure();
// Sets the launch's configure and present-if-moved hooks and the menu's "Check Connections…".
void install();

}  // namespace murmelo::MurmeloReconnect
