#pragma once
// The system's named symbols ("chevron.right", "xmark", "waveform", ...), drawn with QPainter: the
// platform's symbol images are not here, so a small set of stroked shapes stands in. An unknown name
// draws a plain box and is recorded, so tests see every symbol the product asked for and lacked.
#include <string>
#include <vector>

class QColor;
class QPainter;
class QRectF;

namespace platform::Symbols {

bool has(const std::string& name);
// Fitted to `box` on a 24-unit grid, stroked `weight` points wide (menus and dialogs).
void draw(QPainter& p, const std::string& name, const QRectF& box, const QColor& color, double weight = 1.5);
// Centred in `box` at `pointSize`, regular or semibold (the recording display); false for an unknown name.
bool draw(QPainter& p, const std::string& name, const QRectF& box, double pointSize, const QColor& color,
          bool semibold = true);

std::vector<std::string> unknownNames();  // each once, in the order first asked for
void resetLog();

}  // namespace platform::Symbols
