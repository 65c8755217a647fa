#pragma once
// The meeting window's render check: draws the window offscreen from a running and an ended fixture
// meeting, in light and dark, writes each picture as "meeting-<tag>.png" and checks that the transcript
// and snapshot strip bands hold drawing (8 or more grey levels in their reduced thumbnail), while the
// same strip region of a blank, never-started meeting reads empty. Main thread.
#include <QImage>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace murmelo {

class MeetingView;

namespace MeetingRender {

struct Band {
    std::string name;
    double y, height;  // fractions of the picture's height from its top
};
const std::vector<Band>& bands();

// The distinct grey levels of the region's 32 × 18 thumbnail; the region in fractions of the image.
int tones(const QImage& image, double x, double y, double width, double height);

// Called on every view the check draws, before it is laid out; `control` for the blank meeting's view.
// Tests use it to blank or fill a band and see the check fail.
inline std::function<void(MeetingView&, bool control)> adjust;

// Renders into `outDir` (made with its missing parents): 0 when every check holds, else 1.
int run(const std::string& outDir, std::ostream& out);
int run(const std::string& outDir);

}  // namespace MeetingRender
}  // namespace murmelo
