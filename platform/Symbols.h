#pragma once
// The platform's symbol images by name, as a small vector set drawn with QPainter. A name outside the
// set is drawn as a box and recorded, so a render shows the gap and a test can list it.
#include <string>
#include <vector>

class QColor;
class QPainter;
class QRectF;

namespace platform::Symbols {

// Whether the set holds `name` ("chevron.right", "chevron.left", "xmark", "trash", ...).
bool has(const std::string& name);
// Stroke the symbol into `box` (its smaller side is the symbol's size) with a line of `weight` points.
void draw(QPainter& p, const std::string& name, const QRectF& box, const QColor& color, double weight = 1.5);
// Names asked for that the set does not hold, in order, without repeats.
std::vector<std::string> unknownNames();
void resetLog();

}  // namespace platform::Symbols
