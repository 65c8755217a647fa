#pragma once
// The offscreen renderer's one difference from a window on screen: it cannot draw the system's
// native controls, and draws in their place a placeholder, a yellow field (255, 204, 0) crossed by
// red marks (255, 56, 60). Views that render offscreen draw their own controls instead.
class QPainter;
class QRectF;

namespace platform::OffscreenRenderer {

// Paints the placeholder over `box` with exact colours (no smoothing), as the renderer does for a
// native control it meets.
void drawPlaceholder(QPainter& p, const QRectF& box);

}  // namespace platform::OffscreenRenderer
