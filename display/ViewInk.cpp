/*
 * Supplies the display's platform-style colours as fixed values per appearance, each chosen by the
 * dark flag the caller passes, and converts the display's colours to QColor.
 */
#include "display/ViewInk.h"

#include "platform/System.h"

namespace murmelo::ViewInk {

// Read from the platform on every call; nothing is cached here.
bool dark() { return platform::System::darkAppearance(); }

QColor label(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f); }
QColor secondaryLabel(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.5f); }
QColor tertiaryLabel(bool dark) { return dark ? QColor::fromRgbF(1, 1, 1, 0.25f) : QColor::fromRgbF(0, 0, 0, 0.26f); }
QColor accent(bool dark) {
    return dark ? QColor::fromRgbF(0.039f, 0.518f, 1.0f, 1) : QColor::fromRgbF(0.0f, 0.478f, 1.0f, 1);
}
QColor toQ(const BrandColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }
QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

}  // namespace murmelo::ViewInk
