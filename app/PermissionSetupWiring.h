#pragma once
// The app's permission setup at launch: the drag helper learns the remote-desktop viewers, the
// permission wizard is configured with the app's own list and the stale-grant poll starts; the launch
// decision and the "Permissions…" action reach the wizard; a dictation or a meeting that finds a
// permission never asked about opens the wizard for it.
namespace murmelo::PermissionSetupWiring {

// Sets the launch hooks, the menu's wizard hook and the undecided-permission hook.
void wire();

}  // namespace murmelo::PermissionSetupWiring
