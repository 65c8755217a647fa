#pragma once
// The dictionary's account rounds and imports handed to the launch's seams.
namespace murmelo {

// Sets each dictionary seam of LaunchNeighbours that is still unset (a test's own is left in place).
void installDictionaryHooks();

}  // namespace murmelo
