#pragma once
// The four looks of the voice on a ribbon pill, as the settings list them. The enumeration and its
// stored words live with the settings store (Prefs::hudWave).
#include <string>

#include "core/PrefsEnums.h"

namespace murmelo {

std::string title(HUDWave w);
std::string detail(HUDWave w);

}  // namespace murmelo
