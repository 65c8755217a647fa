#pragma once
// The three looks of the recording display, as the settings list them.
#include <string>

#include "core/PrefsEnums.h"

namespace murmelo {

std::string title(HUDStyle s);
std::string detail(HUDStyle s);
// isCompact(HUDStyle) (ribbon and orb are drawn as the compact pill) lives with the enumeration.

}  // namespace murmelo
