// What the status menu's rows and strip and the main menu's items send to the delegate: the action by
// its selector, with the value its sender carries. A value of the wrong type, or one that names no
// case, makes an action do nothing at all (no write, no event, no rebuild).
#include "app/AppDelegate.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"
#include "app/MenuNeighbours.h"
#include "window/Pane.h"
#include "core/AppPresence.h"
#include "core/Stats.h"
#include "meetings/MeetingNote.h"
#include "platform/Files.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"
#include "session/DictationSession.h"

namespace murmelo {

namespace {
// Gives a pointer into the sender's stored value only when it holds exactly a T. A null sender or
// any other type gives null, and that is how each valued action ignores wrong input.
template <typename T>
const T* carried(const platform::MenuItem* sender) {
    return sender ? std::any_cast<T>(&sender->representedObject) : nullptr;
}

// Does nothing while the launch code has not set the window hook, and passes the name on
// unchecked.
void showPaneNamed(const std::string& raw) {
    if (LaunchNeighbours::mainWindowShow) LaunchNeighbours::mainWindowShow(raw);
}
}  // namespace

// A view carries no sender, so a valued action run from here sees null and returns without effect.
bool AppDelegate::performFromView(const std::string& action, QWidget*) { return runMenuAction(action, nullptr); }

// Matches the selector by exact string, plain table first, then valued. It returns true when a
// method ran and false for an unknown name. Valued selectors end in a colon, so "showPane" without
// one matches nothing.
bool AppDelegate::runMenuAction(const std::string& action, const platform::MenuItem* sender) {
    using Plain = void (AppDelegate::*)();
    using Valued = void (AppDelegate::*)(const platform::MenuItem*);
    // Function-local statics are built once, on the first call, and C++ makes that first
    // initialisation thread-safe.
    static const std::vector<std::pair<std::string, Plain>> plain = {
        {"toggleDictation", &AppDelegate::toggleDictation},
        {"toggleMeeting", &AppDelegate::toggleMeeting},
        {"showMeeting", &AppDelegate::showMeeting},
        {"openAskDay", &AppDelegate::openAskDay},
        {"openWindow", &AppDelegate::openWindow},
        {"signInToNorvane", &AppDelegate::signInToNorvane},
        {"searchHistory", &AppDelegate::searchHistory},
        {"openMeetingsFolder", &AppDelegate::openMeetingsFolder},
        {"openPermissions", &AppDelegate::openPermissions},
        {"checkUpdates", &AppDelegate::checkUpdates},
        {"openSettings", &AppDelegate::openSettings},
        {"focusSearch", &AppDelegate::focusSearch},
        {"reloadWindow", &AppDelegate::reloadWindow},
        {"checkConnections", &AppDelegate::checkConnections},
        {"toggleSmartSpacing", &AppDelegate::toggleSmartSpacing},
        {"toggleFillers", &AppDelegate::toggleFillers},
        {"openDictionary", &AppDelegate::openDictionary},
        {"forgetHistory", &AppDelegate::forgetHistory},
        {"showHow", &AppDelegate::showReadyNotice},
    };
    static const std::vector<std::pair<std::string, Valued>> valued = {
        {"copyHistoryEntry:", &AppDelegate::copyHistoryEntry},
        {"pickPresence:", &AppDelegate::pickPresence},
        {"showPane:", &AppDelegate::showPane},
        {"stepPane:", &AppDelegate::stepPane},
        {"pickKey:", &AppDelegate::pickKey},
        {"pickTriggerMode:", &AppDelegate::pickTriggerMode},
        {"pickInjection:", &AppDelegate::pickInjection},
        {"pickTranscriber:", &AppDelegate::pickTranscriber},
    };
    // The comma expression runs the member, then yields true as the return value.
    for (const auto& [name, run] : plain)
        if (name == action) return (this->*run)(), true;
    for (const auto& [name, run] : valued)
        if (name == action) return (this->*run)(sender), true;
    return false;
}

void AppDelegate::toggleDictation() {
    if (session_) session_->toggleDictation();
}

void AppDelegate::toggleMeeting() {
    auto w = weak();
    // Any hook set before is replaced: later changes reported by the meeting update the icon and menu.
    if (MenuNeighbours::meetingOnChange) MenuNeighbours::meetingOnChange([w] {
        if (auto self = w.lock()) {
            self->setIcon(self->session_ && self->session_->busy);
            self->rebuildMenu();
        }
    });
    // An unset running query counts as not running, so the toggle then starts a meeting.
    const bool running = LaunchNeighbours::meetingRunning && LaunchNeighbours::meetingRunning();
    // Binds a reference to the hook slot itself, so an unset stop or start hook is skipped by the
    // test below.
    const auto& step = running ? MenuNeighbours::meetingStop : MenuNeighbours::meetingStart;
    if (step) step();
    // Refreshed at once as well, apart from any later change the meeting reports through the hook
    // set above.
    setIcon(session_ && session_->busy);
    rebuildMenu();
}

void AppDelegate::showMeeting() {
    if (MenuNeighbours::meetingShow) MenuNeighbours::meetingShow();
}

void AppDelegate::openAskDay() {
    if (MenuNeighbours::askDayShow) MenuNeighbours::askDayShow();
}

void AppDelegate::openWindow() { showPaneNamed("dictations"); }

void AppDelegate::signInToNorvane() {
    if (!MenuNeighbours::accountSignIn) return;
    // The weak capture lets the completion outlive the delegate without keeping it alive. A
    // delegate already gone still gets the notice but no rebuilt status item.
    auto w = weak();
    MenuNeighbours::accountSignIn([w](std::optional<std::string> error) {
        // The feedback record first, wherever the completion runs; then the interface on the main loop.
        if (error && MenuNeighbours::feedbackFailed) MenuNeighbours::feedbackFailed("signin", "signin_error", "signin_failed");
        platform::RunLoop::main().post([w, error] {
            if (error) MenuKitBridge::notice("Sign-in did not finish", *error);
            if (auto self = w.lock()) self->buildStatusItem();
        });
    });
}

void AppDelegate::openMeetingsFolder() {
    const std::string root = MeetingNote::root();
    // Owner-only, as the meeting session makes it: the notes hold both sides of every call. A failure
    // is left to what the workspace does with it.
    platform::Files::makeDirs(root, 0700);
    platform::Files::ensureOwnerOnlyDir(root);
    platform::URLOpener::open("file://" + root);
}

// Two gates: the sender must carry an int, and that int must name a presence case. If either
// fails, the setting and the menu stay untouched.
void AppDelegate::pickPresence(const platform::MenuItem* sender) {
    const int* raw = carried<int>(sender);
    if (!raw) return;
    const auto choice = presenceChoiceFromRaw(*raw);
    if (!choice) return;
    AppPresence::shared().set(*choice);
    rebuildMenu();
}

// The event is recorded even when no wizard hook is set.
void AppDelegate::openPermissions() {
    Stats::record("settings.opened");
    if (MenuNeighbours::permissionWizardPresent) MenuNeighbours::permissionWizardPresent(true);
}

void AppDelegate::checkUpdates() {
    if (MenuNeighbours::updaterCheckNow) MenuNeighbours::updaterCheckNow(true);
}

void AppDelegate::openSettings() { showPaneNamed("settings"); }

// The carried string is checked against the pane list, then passed on exactly as received.
void AppDelegate::showPane(const platform::MenuItem* sender) {
    const auto* raw = carried<std::string>(sender);
    if (!raw || !Panes::fromRaw(*raw)) return;
    showPaneNamed(*raw);
}

// The step is the sender's tag, passed on unchanged. Only a null sender is refused.
void AppDelegate::stepPane(const platform::MenuItem* sender) {
    if (!sender) return;
    if (MenuNeighbours::windowStepPane) MenuNeighbours::windowStepPane(sender->tag);
}

// The dictations pane is requested first and search focus second, in that order.
void AppDelegate::focusSearch() {
    showPaneNamed("dictations");
    if (MenuNeighbours::windowFocusSearch) MenuNeighbours::windowFocusSearch();
}

void AppDelegate::reloadWindow() {
    if (MenuNeighbours::windowReload) MenuNeighbours::windowReload();
}

void AppDelegate::checkConnections() {
    if (MenuNeighbours::reconnectPresent) MenuNeighbours::reconnectPresent(true);
}

}  // namespace murmelo
