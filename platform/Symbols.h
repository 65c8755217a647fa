#pragma once
// System symbols by name, drawn as a small set of vector shapes: "waveform", "xmark",
// "clock.arrow.circlepath", "arrow.up.left.and.arrow.down.right", "arrow.down.right.and.arrow.up.left",
// "text.insert", "doc.on.doc", "checkmark". An unknown name draws a box and is recorded.
#include <string>
#include <vector>

class QPainter;
class QRectF;
class QColor;

namespace platform::Symbols {

bool known(const std::string& name);
// Draws the symbol centred in `box` at `pointSize` (the glyph's nominal size); semibold strokes when
// `semibold`. Returns false (after drawing a box) for a name the set does not hold.
bool draw(QPainter& p, const std::string& name, const QRectF& box, double pointSize, const QColor& color,
          bool semibold = true);

// ---- observation ----
std::vector<std::string> unknownNames();  // in the order they were asked for
void reset();

}  // namespace platform::Symbols
