#pragma once
// Two launch steps kept in a file of their own: the touch and window-command monitors speak the
// window events' types, which the hotkey code's event-tap types must not meet in one file.
namespace murmelo::LaunchInstalls {
void touchInput();      // taps, long-press menus and drag scrolling for "Murmelo"
void windowCommands();  // Command-W and Command-Q for every window of the app
}
