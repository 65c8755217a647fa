#pragma once
// A small card beside the orb that tells the person one thing and offers one action (the cloud
// credit alert uses it). It floats over other apps without taking the keyboard focus and closes by
// itself 30 seconds after it was shown. At most one is on screen. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/RunLoop.h"
#include "platform/Window.h"

namespace murmelo {

class OrbNoticeView;
class PolishPanel;
class RetiredPanels;

class OrbNotice {
public:
    static OrbNotice& shared();
    OrbNotice();
    ~OrbNotice();
    OrbNotice(const OrbNotice&) = delete;
    OrbNotice& operator=(const OrbNotice&) = delete;

    // Closes any notice on screen and shows this one beside the orb (beside a stand-in square at the
    // lower right of the main screen while the orb is not shown), with its own full 30 seconds.
    // The action button closes the notice, then runs `run`.
    void show(const std::string& title, const std::string& detail, const std::string& action,
              std::function<void()> run);
    // Stops the timer and orders the card out; safe when nothing is shown.
    void close();

    PolishPanel* panel() const { return panel_.get(); }
    OrbNoticeView* view() const { return view_; }

    static constexpr double lifetime = 30;
    static constexpr int level = 3;
    static constexpr uint64_t collectionBehavior = 0x109;  // all spaces, transient, full-screen auxiliary
    static constexpr const char* panelClass = "OrbNotice.Panel";
    static constexpr const char* hostClass = "OrbNotice.HostingView";
    // The stand-in anchor: a 34-point square 54 points left of the screen's right edge, 20 up.
    static constexpr double anchorLeft = 54, anchorUp = 20;
    static platform::Rect substituteAnchor(const platform::Rect& screen);

private:
    std::unique_ptr<PolishPanel> panel_;
    OrbNoticeView* view_ = nullptr;
    platform::RunLoop::TimerId timer_ = 0;
    std::unique_ptr<RetiredPanels> retired_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
