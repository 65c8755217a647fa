#pragma once
// The three display sizes: what each is called in the settings and what the caption panel measures.
// The enumeration and its stored words live with the settings store.
#include <string>

#include "core/PrefsEnums.h"
#include "display/Geometry.h"

namespace murmelo {

std::string title(HUDSize s);
std::string detail(HUDSize s);
// The caption panel's size with words.
Size panel(HUDSize s);
// The point size of the caption's words and of a draft's text.
double fontSize(HUDSize s);

}  // namespace murmelo
