#pragma once
// What the display asks of neighbours that live above it or are not built yet: the after-polish chip
// and the what-changed panel, the polish place and its level, and the main window's reload notice.
// Each hook answers the neighbour's quiet face until the application sets it: no chip is shown, no
// place is known, nothing is saved. Tests install recording fakes. Main thread only.
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct HUDNeighbours {
    // ---- the after-polish chip ----
    struct ChipShow {
        std::string words;
        QRectF beside;  // the display's frame, screen points, y up
        bool offscreen = false;
        std::function<void()> undo, changes, tighten, dismissed;
        std::optional<double> seconds;
    };
    // Shows the chip; answers the chip's show count after this show.
    static std::function<uint64_t(const ChipShow&)> chipShow;
    static std::function<void(bool animated)> chipDismiss;
    static std::function<uint64_t()> chipGeneration;
    // ---- the what-changed panel ----
    static std::function<void()> changesDismiss;
    // The chip's render (five chip images, then the what-changed panel's two) into a folder; answers
    // whether every image was written.
    static std::function<bool(const std::string& folder)> chipRender;

    // ---- the place where the person dictates and its polish level ----
    struct Place {
        std::optional<int64_t> pid;
        std::optional<std::string> bundle;
        std::optional<std::string> key;  // the page host when read, else the lower-cased bundle id
        std::string name;                // the host, the application's name, or "this app"
        std::string level;               // "everyWord", "light" or "full"
    };
    // Notes the front application's place; none when nothing is known.
    static std::function<std::optional<Place>()> placeBegin;
    // Whether the page-host reading of the last noted place has finished.
    static std::function<bool()> placeDone;
    // Reads the place again after the wait (its key and level may have arrived).
    static std::function<std::optional<Place>()> placeNow;
    // Saves a level for a place key in the formatting configuration; answers whether it was saved.
    static std::function<bool(const std::string& level, const std::string& key)> setPlaceLevel;

    // The polish level words in menu order, and their titles.
    static const std::vector<std::pair<std::string, std::string>>& levels();

    // Back to the quiet faces (tests).
    static void reset();
};

// The chip as the controller holds it: forwards to the hooks.
class PolishChipHook {
public:
    uint64_t show(const HUDNeighbours::ChipShow& s) { return HUDNeighbours::chipShow ? HUDNeighbours::chipShow(s) : 0; }
    void dismiss(bool animated) {
        if (HUDNeighbours::chipDismiss) HUDNeighbours::chipDismiss(animated);
    }
    uint64_t generation() const { return HUDNeighbours::chipGeneration ? HUDNeighbours::chipGeneration() : 0; }
};

class PolishChangesHook {
public:
    void dismiss() {
        if (HUDNeighbours::changesDismiss) HUDNeighbours::changesDismiss();
    }
};

}  // namespace murmelo
