#pragma once
// The defaults store of settings a capture run must keep apart: the suite named by
// "DROVEMARK_CAPTURE_DEFAULTS_SUITE" when it is set and not empty (the standard defaults when that
// suite cannot be opened), otherwise the standard defaults. Chosen once per process.
#include "platform/Defaults.h"

namespace murmelo {
platform::Defaults& captureDefaults();
}
