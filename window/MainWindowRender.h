#pragma once
// The render check's two judgements of a drawn frame: a frame that shows next to nothing, and a tall
// frame whose content still reaches its bottom edge (so the pass could not show what it was made for).
// Both sample a small grid whatever the frame's size and compare colours at two decimals.
#include <QImage>

namespace murmelo::MainWindowRender {

// Fewer than 4 distinct colours over about 41 × 41 evenly spaced samples; a frame of zero width or
// height is blank.
bool isEffectivelyBlank(const QImage& bitmap);
// More than 2 distinct colours over every other row of the last ten, about 60 samples a row. Frames
// under 25 pixels high or 9 wide are never cut off.
bool isCutOff(const QImage& bitmap);

}  // namespace murmelo::MainWindowRender
