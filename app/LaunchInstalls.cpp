/*
 * Passes each of the two launch steps to its installer: touch input for "Murmelo" with both flags
 * set, and the window commands.
 */
#include "app/LaunchInstalls.h"

#include "core/QMWindowCommands.h"
#include "core/TouchReady.h"

namespace murmelo::LaunchInstalls {
void touchInput() { TouchReady::install("Murmelo", true, true); }
void windowCommands() { QMWindowCommands::install(); }
}  // namespace murmelo::LaunchInstalls
