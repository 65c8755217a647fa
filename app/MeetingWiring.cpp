/*
 * Fills process-wide hook slots of the status menu, the launch code and the meeting and
 * day-question views with lambdas, so those modules reach the meeting controller and the day
 * window without linking to them. The meeting hooks hold only a weak pointer, so the returned
 * shared pointer alone decides how long the controller lives. Once it is gone, each meeting hook
 * does nothing and the running query answers false.
 */
#include "app/MeetingWiring.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"
#include "app/MenuInk.h"
#include "app/MenuNeighbours.h"
#include "meetings/AskDayWindow.h"
#include "meetings/MeetingWindowController.h"

namespace murmelo {

std::shared_ptr<MeetingWindowController> installMeetingWindow() {
    auto controller = MeetingWindowController::make();
    std::weak_ptr<MeetingWindowController> weak = controller;
    MeetingWindowController::menuStyle = [] { return MenuKitBridge::style(); };
    MenuNeighbours::meetingStart = [weak] {
        if (auto c = weak.lock()) c->start();
    };
    MenuNeighbours::meetingStop = [weak] {
        if (auto c = weak.lock()) c->stop();
    };
    MenuNeighbours::meetingShow = [weak] {
        if (auto c = weak.lock()) c->show();
    };
    // The status menu hands over its refresh before each toggle; it replaces the one before.
    MenuNeighbours::meetingOnChange = [weak](std::function<void()> onChange) {
        if (auto c = weak.lock()) c->onChange = std::move(onChange);
    };
    // An expired controller reads as not running, so the toggle then takes the start branch.
    LaunchNeighbours::meetingRunning = [weak] {
        auto c = weak.lock();
        return c && c->isRunning;
    };
    return controller;
}

void installAskDay() {
    AskDayView::accent = [] {
        const MenuColor a = MenuInk::accent();
        return AskDayAccent{a.light, a.dark};
    };
    MenuNeighbours::askDayShow = [] { AskDayWindow::shared().show(); };
}

}  // namespace murmelo
