#pragma once
// The pill colours offered in the settings: four named colours and a custom one.
#include <optional>
#include <string>

#include "core/PrefsEnums.h"

namespace murmelo {

std::string title(PillColor c);
// The hex text of a named colour; none for midnight (a gradient) and custom (the person's text).
std::optional<std::string> namedHex(PillColor c);

}  // namespace murmelo
