#pragma once
// Screen geometry of the display: points in Mac screen space, y growing upward (window frames use
// the same space). Rect and Point are the window server's own.
#include "platform/Window.h"

namespace murmelo {

using Point = platform::Point;
using Rect = platform::Rect;

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

inline double minX(const Rect& r) { return r.x; }
inline double minY(const Rect& r) { return r.y; }
inline double maxX(const Rect& r) { return r.x + r.width; }
inline double maxY(const Rect& r) { return r.y + r.height; }
inline double midX(const Rect& r) { return r.x + r.width * 0.5; }
inline double midY(const Rect& r) { return r.y + r.height * 0.5; }
inline Point centre(const Rect& r) { return {midX(r), midY(r)}; }
// Inclusive of the low edges, exclusive of the high ones, as the Mac's point-in-rectangle test.
inline bool contains(const Rect& r, Point p) { return p.x >= r.x && p.x < maxX(r) && p.y >= r.y && p.y < maxY(r); }
inline bool sameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace murmelo
