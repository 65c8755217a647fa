#pragma once
// The one text colour the brand palette lacks, the red of taken-out words, and the contrast pairs the
// what-changed card's text colours must pass (WCAG 2, at least 4.5:1).
#include <string>
#include <utility>
#include <vector>

#include "core/Brand.h"

namespace murmelo::PolishInk {

BrandColor removed(bool dark);
// (lighter luminance + 0.05) / (darker luminance + 0.05) of the two colours; opacity plays no part.
double ratio(const BrandColor& a, const BrandColor& b);
// The six pairs of the light appearance, then the same six for dark: ("light words", 15.3), ...
std::vector<std::pair<std::string, double>> pairs();

}  // namespace murmelo::PolishInk
