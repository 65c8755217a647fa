#pragma once
// The colours the display leaves to the platform (label colours, the accent), with one recorded
// choice each for light and dark, and the conversion of the display's sRGB colours for painting.
#include <QColor>

#include "core/Brand.h"

namespace murmelo::ViewInk {

bool dark();  // the current appearance
QColor label(bool dark);
QColor secondaryLabel(bool dark);
QColor tertiaryLabel(bool dark);
QColor accent(bool dark);  // the system accent (also the control accent)
QColor toQ(const BrandColor& c);
QColor white(double alpha);

}  // namespace murmelo::ViewInk
