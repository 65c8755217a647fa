#pragma once
// The meeting window's owner, made once at launch and kept for the app's life: the status menu's
// meeting actions, its "is a meeting running" question and the meeting view's menu style reach it.
#include <memory>

namespace murmelo {

class MeetingWindowController;

// Makes the controller and points the status menu's meeting hooks at it, holding it weakly.
std::shared_ptr<MeetingWindowController> installMeetingWindow();

// Points the status menu's "Ask your day" row at the day-questions window and gives its chips the
// status menu's accent.
void installAskDay();

}  // namespace murmelo
