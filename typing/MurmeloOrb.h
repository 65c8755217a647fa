#pragma once
// The orb: a 34-point floating button that keeps typing assistance one click away in any app. This
// part holds its settings in the standard defaults, its waiting state, the remote-desktop apps it
// steps back behind, where it is placed (where the person left it, clamped onto a present screen,
// lower right the first time) and where its small cards open beside it, with the self-test of these
// rules. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "typing/OrbMenu.h"

namespace murmelo {

class OrbDragView;
class OrbView;
class PolishPanel;

// The orb's settings. "orbShown": anything but a flag reads true; writing posts `changed`.
// "orbOrigin": exactly two numbers (x, y), else none; writing none removes the key.
namespace OrbPrefs {
inline constexpr const char* changed = "MurmeloOrbPrefsChanged";
inline constexpr const char* shownKey = "orbShown";
inline constexpr const char* originKey = "orbOrigin";
bool shown();
void setShown(bool on);
std::optional<platform::Point> origin();
void setOrigin(std::optional<platform::Point> p);
}  // namespace OrbPrefs

// Whether a fresh suggestion waits to be brought back (the orb's dot).
struct OrbState {
    bool waiting = false;
};

class MurmeloOrb {
public:
    // The one orb of the application.
    static MurmeloOrb& shared();
    MurmeloOrb();
    ~MurmeloOrb();
    MurmeloOrb(const MurmeloOrb&) = delete;
    MurmeloOrb& operator=(const MurmeloOrb&) = delete;

    // Set by the launch before `start()`; a missing one counts as answering false (or 0).
    std::function<bool()> recall;
    std::function<void()> openHistory;
    std::function<bool()> improveSelection;
    std::function<int64_t()> savedCount;

    // Observes its settings (the notice and any writer of "orbShown") and the screens, all on the
    // main loop, then shows or hides the orb for the current setting.
    void start();
    // Shown when "orbShown" allows, else ordered out (the panel stays).
    void refresh();
    void setWaiting(bool waiting);
    const OrbState& state() const { return state_; }
    // The panel's frame while it exists and is on screen.
    std::optional<platform::Rect> frame() const;
    // The front-app rule: behind a remote-desktop app at the normal level, else floating in front.
    void applyFront(const std::optional<std::string>& bundle);
    // A click: improve the selection, else bring back the last suggestion, else open the main window.
    void click();
    PolishPanel* panel() const { return panel_.get(); }
    OrbDragView* dragView() const { return drag_; }
    OrbView* view() const { return view_; }

    static constexpr int level = 3;
    static constexpr uint64_t collectionBehavior = 0x151;  // all spaces, stationary, ignores cycle, full-screen auxiliary
    static constexpr const char* panelClass = "MurmeloOrb.Panel";
    static constexpr const char* hostClass = "MurmeloOrb.DragView";

    static constexpr double size = 34;
    static constexpr double margin = 4;                // from every screen edge
    static constexpr double firstRight = 20, firstUp = 120;  // the first-time spot, from the lower right
    static constexpr platform::Rect assumedScreen{0, 0, 1440, 900};

    // The maker's remote-desktop apps: while one is in front the orb sits behind it.
    static const std::set<std::string>& ternwickBundleIDs();
    static bool behind(const std::optional<std::string>& frontmost);
    // Where the orb is shown: the saved origin clamped onto the screen it is on (the first screen
    // when that one is gone), or the first-time spot at the lower right of the first screen.
    static platform::Point placed(std::optional<platform::Point> saved, double size,
                                  const std::vector<platform::Rect>& screens);
    // Placement and menu placement on fixed screens, and the remote-desktop set; FAIL lines and one
    // summary line.
    static bool selftest();

    // Seam for the self-test's decoy: when false, a saved origin is ignored.
    static bool remembersOrigin;

private:
    void show();
    void build();
    void keepOnScreen();
    // Opens the orb menu beside the orb with the current count.
    void menu();
    OrbState state_;
    std::unique_ptr<PolishPanel> panel_;
    OrbDragView* drag_ = nullptr;
    OrbView* view_ = nullptr;
    std::vector<uint64_t> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
