#pragma once
// The permission screen's rule for the stale row hint lives on the screen itself
// (PermissionScreen::showsStaleRowHint); this header keeps the earlier include working.
#include "permscreens/PermissionScreen.h"
