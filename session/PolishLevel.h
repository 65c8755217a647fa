#pragma once
// The polish level lives with cleanup and polish; the session turns it into the cleanup level of a
// take with the enhanced mapping (Every word none, Light polished, Full medium).
#include "polish/PolishLevel.h"
#include "polish/PolishPrefs.h"

namespace murmelo {

inline CleanupLevel cleanupFor(PolishLevel level) { return PolishPrefs::cleanup(level, true); }

}  // namespace murmelo
