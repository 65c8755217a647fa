#pragma once
// The render check of the recording display: every caption state, size, content setting and
// appearance, every pill style, size and case, the interaction states and the voice looks, drawn
// without a screen, written as "hud-<name>.png" into one folder and each checked by what was drawn,
// with negative controls that prove the checks can fail. One "PASS "/"FAIL " line per check, test
// names beginning "hud-render/". Main thread only; holds no state between runs.
#include <QImage>

#include "platform/Defaults.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace murmelo {

class HUD;

namespace HUDRender {

struct State {
    const char* name;
    std::string words;
    float level;
};
// The caption fixtures, in order.
const std::vector<State>& states();

// Speaking levels fed to the speaking pill and the voice looks.
const std::vector<float>& speech();
// A quiet room, and levels measured from a quiet speaker's microphone.
constexpr float hisRoom = 0.004f;
const std::vector<float>& hisSpeech();

// Where the pictures go when no folder, or an empty one, is named.
inline constexpr const char* defaultFolder = "hud-render";

// The whole check into `folder` (empty: the default; made 0700 with its parents when missing); true
// when every check passed. A folder that cannot take the pictures fails the run with one
// "FAIL hud-render/folder" line and nothing is drawn or written. Restores the display settings it
// changes, exactly as stored (absent keys stay absent).
bool run(const std::string& folder);

// Makes `folder` (with its parents, `mode`) when missing and proves a file can be written into it;
// none when it can take files, else why not.
std::optional<std::string> prepareFolder(const std::string& folder, unsigned mode);

// The sub-renders, in the order run() calls them; each answers pass or fail.
bool renderCompact(const std::string& folder);
bool renderHisMic(const std::string& folder);
bool renderHands(const std::string& folder);
bool renderWaves(const std::string& folder);

// The height of the bars in a pill picture, as a share of its pixel height (0...1): the longest run
// of bright, opaque pixels in any column of the middle third.
double barHeight(const QImage& bitmap);

// One interaction picture of a shown display: drawn in the appearance given (none keeps the
// current one), written, its PASS line printed; answers whether the picture was made.
bool shoot(HUD& hud, const std::string& name, std::optional<bool> dark, const std::string& folder);

// A view drawn at twice its size, its device pixel ratio 2; a null image when no bitmap could be made.
QImage snapshot(QWidget* view);
// A view's picture for the contact sheet: its bounds' size, drawn at twice the scale.
std::optional<QImage> photograph(QWidget* view);
// The PNG bytes of a picture; none when it cannot be encoded.
std::optional<std::string> png(const QImage& image);
// Writes "hud-<name>.png" into the folder (joined as a path), owner-only; false when it could not be
// written.
bool write(const std::string& folder, const std::string& name, const std::string& data);

// Stored settings put back as they were: a missing key stays missing, an odd value comes back
// unchanged.
class StoredSettings {
public:
    explicit StoredSettings(const std::vector<std::string>& keys);
    void restore() const;

private:
    std::vector<std::pair<std::string, std::optional<platform::DefaultsValue>>> saved_;
};

// Faults the tests put into the run to see its checks catch them.
struct Faults {
    bool showStart = false;                // every caption shows the opening of its words, not the end
    std::optional<double> compactWidth;    // every compact pill is squeezed to this width
    bool barsDrawNothing = false;          // the quiet-speaker pills draw no voice at all
};
Faults& faults();

}  // namespace HUDRender
}  // namespace murmelo
