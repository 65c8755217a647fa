#pragma once
// The owner of the current meeting, one for the app's life: it makes a meeting session, opens the
// meeting window over it, starts and stops the session and tells the app whenever the meeting or its
// window changed (the status item's icon and the status menu follow). Closing the window never stops
// a recording; a start while a meeting runs (or is still stopping) only brings the window forward.
// Main thread only; the session's start and stop finish later, on the main loop.
#include <functional>
#include <memory>

#include "QMMenuKit/Theme.h"
#include "meetings/MeetingSession.h"
#include "platform/AppWindow.h"
#include "platform/NotificationCenter.h"

namespace murmelo {

class MeetingView;

class MeetingWindowController : public std::enable_shared_from_this<MeetingWindowController> {
public:
    static constexpr double width = 880, height = 640, minWidth = 620, minHeight = 480;
    static constexpr const char* frameAutosaveName = "murmelo.meeting";

    // The menu and dialog kit's style for the meeting view. It lives in app/, above this folder, so the
    // app sets it at launch (and the render verb before it draws); unset, the kit's own style is used.
    static std::function<QMMenuStyle()> menuStyle;
    // Puts the style (when set) into the view's environment.
    static void applyMenuStyle(MeetingView& view);

    static std::shared_ptr<MeetingWindowController> make();
    MeetingWindowController() = default;
    ~MeetingWindowController();
    MeetingWindowController(const MeetingWindowController&) = delete;
    MeetingWindowController& operator=(const MeetingWindowController&) = delete;

    // The current meeting, or the last one after it stopped; none before the first start.
    std::shared_ptr<MeetingSession> session;
    // Called whenever the meeting or its window changed; set by the app.
    std::function<void()> onChange;
    // Set by start, cleared by stop.
    bool isRunning = false;

    // Begins a meeting, or brings the running (or stopping) one forward.
    void start();
    // Ends the running meeting; the session writes its note.
    void stop();
    // Brings the window forward (when there is one) and activates the app.
    void show();
    // The window is about to close: the meeting goes on, the app is told.
    void windowWillClose();

    // The meeting window (kept after it is closed) and the view it holds.
    platform::AppWindow* window() const { return window_.get(); }
    MeetingView* view() const { return view_.get(); }

private:
    void changed();
    void dropWindow();

    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<MeetingView> view_;
    platform::NotificationCenter::Token closing_ = 0;
};

}  // namespace murmelo
