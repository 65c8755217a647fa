#pragma once
// The orb's right-click menu: a small card beside the orb with four rows (improve the selection,
// bring back the last suggestion, open the main window, hide the button). It never takes the keys;
// it closes when an enabled row is chosen or on any press outside it, in this app or another. It also
// owns the rule by which the orb's cards (this menu and the notice) open beside it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace murmelo {

class OrbMenuView;
class PolishPanel;
class RetiredPanels;

class OrbMenu {
public:
    static constexpr double gap = 6;
    static constexpr double margin = 4;
    static constexpr int level = 101;                       // pop-up menu
    static constexpr uint64_t collectionBehavior = 0x109;   // all spaces, transient, full-screen auxiliary
    static constexpr const char* panelClass = "OrbMenu.Panel";
    static constexpr const char* hostClass = "OrbMenu.HostingView";

    static OrbMenu& shared();
    OrbMenu();
    ~OrbMenu();
    OrbMenu(const OrbMenu&) = delete;
    OrbMenu& operator=(const OrbMenu&) = delete;

    // Closes any open menu, then opens one beside `beside` (the orb's frame) for `saved` suggestions.
    void show(const platform::Rect& beside, int64_t saved, std::function<void()> recall, std::function<void()> open,
              std::function<void()> hide);
    // Removes both mouse monitors and orders the card out; safe when nothing is open.
    void close();

    PolishPanel* panel() const { return panel_.get(); }
    OrbMenuView* view() const { return view_; }
    size_t monitorCount() const { return monitors_.size(); }

    // The screen rectangle a card beside `orb` is kept on: the visible frame of the first screen whose
    // frame meets it, else the main screen's, else 1440 x 900.
    static platform::Rect screenFor(const platform::Rect& orb);
    // The card's lower-left corner: right-aligned with `beside`, 6 points above it (below when there
    // is no room), then clamped into `screen` with 4 points, the maximum first.
    static platform::Point origin(double w, double h, const platform::Rect& beside, const platform::Rect& screen);

private:
    std::unique_ptr<PolishPanel> panel_;
    OrbMenuView* view_ = nullptr;
    std::vector<uint64_t> monitors_;
    std::unique_ptr<RetiredPanels> retired_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
