#pragma once
// The render check's two judgements of a drawn frame: a frame that shows next to nothing, and a tall
// frame whose content still reaches its bottom edge (so the pass could not show what it was made for).
// Both sample a small grid whatever the frame's size and compare colours at two decimals. `run`
// draws every pane off screen in both themes, writes each frame as a PNG and judges it.
#include <QImage>

#include <functional>
#include <string>

namespace murmelo::MainWindowRender {

// Fewer than 4 distinct colours over about 41 × 41 evenly spaced samples; a frame of zero width or
// height is blank.
bool isEffectivelyBlank(const QImage& bitmap);
// More than 2 distinct colours over every other row of the last ten, about 60 samples a row. Frames
// under 25 pixels high or 9 wide are never cut off.
bool isCutOff(const QImage& bitmap);

// The regular size and the tall size, in points.
constexpr int width = 980, regularHeight = 640, tallHeight = 5600;

// Draws the 17 frames in the light theme, then in the dark one, into "window-<theme>-<frame>.png"
// in `folder` (made 0700 when missing; each file written 0600, replacing one of the same name).
// Prints a "FAIL window-render/<theme>/<frame>: ..." line per failed check and one final PASS or
// FAIL line; true when every frame passed. Frames without fixtures show the person's own data.
bool run(const std::string& folder);

// Runs on each drawn frame before it is written and judged (theme and frame name given): how a test
// shows that a blank or cut-off frame fails. Unset in the app.
extern std::function<void(QImage& frame, const std::string& theme, const std::string& name)> afterDraw;

}  // namespace murmelo::MainWindowRender
