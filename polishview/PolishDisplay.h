#pragma once
// The one chip and the one what-changed panel of the recording display, and the hooks through which
// the display (which sits below this folder) reaches them. The application installs them once.
// Main thread only.
#include "polishview/PolishChangesPanel.h"
#include "polishview/PolishChip.h"

namespace murmelo::PolishDisplay {

PolishChip& chip();
PolishChangesPanel& changes();
// Sets the display's chip, panel and render hooks to the two above.
void install();
// Clears the hooks and lets the chip and the panel go (tests, shutdown).
void uninstall();

}  // namespace murmelo::PolishDisplay
