#pragma once
// A film of the compact pill for review: three scripted scenes of a dictation ("finish", "cancel",
// "undo") shot offscreen at 60 frames per second, each frame a 900 x 230 px PNG (a 450 x 115 pt
// canvas at 2x) named "%04d.png" in its scene's folder.
#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/CompactHUDView.h"
#include "display/Geometry.h"
#include "display/UndoClock.h"

namespace murmelo::HUDFilm {

constexpr double canvasWidth = 450, canvasHeight = 115;

// Frames for a motion of `seconds`, to the nearest whole number.
int framesFor(double seconds);

class Scene {
public:
    Scene();
    std::unique_ptr<CompactHUDView> view;
    std::vector<std::optional<QByteArray>> frames;  // PNG data, or missing
    double alpha = 1;
    double t = 0;
    std::optional<Point> pointer;  // canvas point (y up)
    Rect rect;                     // the pill on the canvas (y up)

    void shoot(bool speaking);
    UndoClock cancel();

    // The recurring steps.
    void place();
    void open();
    void glide(bool fadeButtons);
    void settleAndLinger();
    void close();
    void runClock(UndoClock& clock, int frames, bool held);

private:
    void sizePill(const Rect& r);
};

// Where the scenes go when no folder, or an empty one, is named.
inline constexpr const char* defaultFolder = "hud-film";

// Films every scene into `folder` (empty: the default), one sub-folder per scene; prints one line per
// scene; true when no frame is missing. A folder that cannot take the frames fails the run with one
// "FAIL hud-film/folder" line and nothing is filmed or written.
bool run(const std::string& folder);

}  // namespace murmelo::HUDFilm
