/*
 * Models the app's windows and their views in process-wide state. Every AppWindow registers itself
 * on construction and removes itself on destruction, and the window list, the modal window and the
 * stack of running modal loops live in one shared State. Window methods change visibility, key
 * status and child and sheet links, log each effect as text in `effects`, and post window
 * notifications on the default centre. Clicks reach views through hitTest, with the first-click
 * rule decided by the ViewClasses answers, and runModalLoop drives the main run loop, advancing a
 * virtual Clock, until stopModal, a quit or no pending work ends it.
 */
#include "platform/AppWindow.h"

#include <utility>

#include <algorithm>
#include <map>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"

#include <cmath>
#include <sstream>
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "platform/LocalEvents.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowList.h"

namespace platform {
namespace {
struct State {
    // Raw pointers in creation order, owned elsewhere; the destructor is what keeps this list free
    // of dead windows.
    std::vector<AppWindow*> windows;
    AppWindow* modal = nullptr;
    std::vector<bool*> modalRuns;  // the nested modal loops, innermost last: each one's stop flag
    bool hidden = false;
    // Counts calls to disableSecureEventInput; nothing else reads or lowers it except reset.
    int secureInputOff = 0;
};
State& st() {
    static State s;
    return s;
}
}  // namespace

View& View::addSubview(std::unique_ptr<View> v) {
    // The view takes ownership of the subview and becomes its superview; the reference returned
    // stays valid while this view lives.
    v->superview_ = this;
    subviews_.push_back(std::move(v));
    return *subviews_.back();
}

// `p` is in the superview's coordinates and the frame is half-open: with frame {10, 10, 100, 50},
// (10, 10) hits while (110, 10) misses, and subviews receive (0, 0).
View* View::hitTest(Point p) {
    if (p.x < frame_.x || p.y < frame_.y || p.x >= frame_.x + frame_.width || p.y >= frame_.y + frame_.height)
        return nullptr;
    Point local{p.x - frame_.x, p.y - frame_.y};
    // Walked from the last subview added, so the topmost view wins an overlap; a point inside this
    // view but in no subview answers this view.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

void View::performClick() {
    // Counted even with no action, so tests can see the click.
    ++clicks;
    if (action) action();
}

AppWindow::AppWindow(Rect contentRect, uint64_t styleMask, bool isPanel, std::string className)
    : Window(contentRect, styleMask, isPanel),
      className_(className.empty() ? (isPanel ? "NSPanel" : "NSWindow") : std::move(className)),
      number_(int(WindowList::takeNumber())) {
    // The content view starts at the origin with the content rect's size; the window registers
    // only once it is fully built.
    content_ = std::make_unique<View>("NSView", View::Kind::plain, Rect{0, 0, contentRect.width, contentRect.height});
    st().windows.push_back(this);
}

AppWindow::~AppWindow() {
    auto& w = st().windows;
    // Unlinks the window from every list and link that points at it, so no sheet, parent, child or
    // modal pointer is left dangling.
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    if (st().modal == this) st().modal = nullptr;
    for (AppWindow* other : w)
        if (other->sheetParent_ == this) other->sheetParent_ = nullptr;
    // Detaching from the parent logs "removeChildWindow" on the parent's effects.
    if (parent_) parent_->removeChildWindow(*this);
    for (AppWindow* child : children_) child->parent_ = nullptr;
}

void AppWindow::addChildWindow(AppWindow& child) {
    // Adding a window already attached is a no-op; one attached elsewhere is first removed from
    // its old parent.
    if (child.parent_ == this) return;
    if (child.parent_) child.parent_->removeChildWindow(child);
    child.parent_ = this;
    children_.push_back(&child);
    effects.push_back("addChildWindow " + std::to_string(child.windowNumber()));
}

void AppWindow::removeChildWindow(AppWindow& child) {
    auto it = std::find(children_.begin(), children_.end(), &child);
    // A window that is not a child of this one is ignored and nothing is logged.
    if (it == children_.end()) return;
    children_.erase(it);
    child.parent_ = nullptr;
    effects.push_back("removeChildWindow " + std::to_string(child.windowNumber()));
}

Rect AppWindow::contentLayoutRect() const {
    const Rect f = frame();
    const double bar = (styleMask() & WindowStyle::titled) ? titlebarHeight : 0;
    // Titled windows lose the titlebar height; max keeps the height at 0 when the frame is shorter
    // than the bar.
    return {0, 0, f.width, std::max(0.0, f.height - bar)};
}

void AppWindow::setFrame(Rect f) {
    const Rect old = frame();
    setFrameRect(f);
    const double dx = f.x - old.x, dy = f.y - old.y;
    // Children move by the same offset and their setFrame moves their own children in turn: moving
    // a parent from x 100 to 130 moves a child at 200 to 230; resizing alone moves no child.
    if (dx != 0 || dy != 0)
        for (AppWindow* child : children_) {
            Rect c = child->frame();
            child->setFrame({c.x + dx, c.y + dy, c.width, c.height});
        }
    if (f.width != old.width || f.height != old.height) post(didResizeNotification);
    // The frame is written as "x y w h" text on every change, moves included, while an autosave
    // name is set.
    if (!autosaveName_.empty()) {
        std::ostringstream kept;
        kept << f.x << ' ' << f.y << ' ' << f.width << ' ' << f.height;
        Defaults::standard().setString(autosaveKey(autosaveName_), kept.str());
    }
}

void AppWindow::center() {
    const auto screen = Screens::main();
    // No main screen leaves the frame unchanged.
    if (!screen) return;
    const Rect f = frame(), v = screen->visibleFrame;
    // For a visible frame {0, 25, 1440, 875} and a 400×300 window: x = 520, and y = round(25 + 575
    // × 2 / 3) = 408.
    const double x = std::round(v.x + (v.width - f.width) / 2);
    // The Mac puts a centred window a third of the free height below the top, not dead centre.
    const double y = std::round(v.y + (v.height - f.height) * 2 / 3);
    setFrame({x, y, f.width, f.height});
}

void AppWindow::setFrameAutosaveName(std::string name) {
    autosaveName_.clear();  // reading back must not write the kept frame over itself
    if (!name.empty()) {
        if (auto kept = Defaults::standard().string(autosaveKey(name))) {
            std::istringstream in(*kept);
            Rect r{};
            std::string rest;
            // Exactly four numbers with nothing after them: "100 200 400 300" is read, while "100
            // 200 400" or "100 200 400 300 x" is ignored.
            const bool read = static_cast<bool>(in >> r.x >> r.y >> r.width >> r.height) && !(in >> rest);
            // Non-finite values or a size of zero or less are refused.
            const bool sound = read && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
                               std::isfinite(r.height) && r.width > 0 && r.height > 0;
            // A frame off every screen (a display since unplugged) would open the window out of reach.
            if (sound && Screens::of(r)) setFrame(r);
        }
    }
    autosaveName_ = std::move(name);
    // Writes the current frame under the new name at once, whether it was restored or not; an
    // empty name just stops saving.
    if (!autosaveName_.empty()) setFrame(frame());
}

// The window's own setting wins; without one the system appearance applies.
bool AppWindow::effectiveDark() const { return darkAppearance.value_or(System::darkAppearance()); }

void AppWindow::makeKeyWindow() {
    // Unlike makeKeyAndOrderFront, this neither orders the window front nor posts becoming main.
    if (isKey() || !canBecomeKey()) return;
    for (AppWindow* w : std::vector<AppWindow*>(st().windows))
        if (w != this) w->resignKey();
    makeKey();
}

void AppWindow::post(const char* name) { NotificationCenter::defaultCenter().post(name, this); }

void AppWindow::orderFront() {
    visible_ = true;
    effects.push_back("orderFront");
    post(didChangeOcclusionStateNotification);
}

void AppWindow::orderBack() {
    visible_ = true;
    effects.push_back("orderBack");
    post(didChangeOcclusionStateNotification);
}

void AppWindow::makeKeyAndOrderFront() {
    if (!canBecomeKey()) {
        // A window that cannot become key is only brought forward, and the present key window
        // keeps key.
        orderFront();
        return;
    }
    // A copy: a window's resign notice may open or close windows.
    for (AppWindow* w : std::vector<AppWindow*>(st().windows))
        if (w != this) w->resignKey();
    orderFront();
    makeKey();
    if (canBecomeMain()) post(didBecomeMainNotification);
}

void AppWindow::orderOut() {
    // Hiding also gives up key status; the window stays registered.
    visible_ = false;
    resignKey();
    effects.push_back("orderOut");
    post(didChangeOcclusionStateNotification);
}

void AppWindow::close() {
    // Posted before any state changes, so observers still see the window open and visible.
    post(willCloseNotification);
    // Children are hidden, not detached; the copy guards against child lists changed by their
    // handlers.
    for (AppWindow* child : std::vector<AppWindow*>(children_)) child->orderOut();
    visible_ = false;
    miniaturized_ = false;
    resignKey();
    // Only the modal pointer is cleared; a modal loop that is running ends only through stopModal.
    if (st().modal == this) st().modal = nullptr;
    effects.push_back("close");
}

void AppWindow::performClose() {
    effects.push_back("performClose");
    // An override replaces the whole behaviour, so the closable check, the delegate and close are
    // all skipped.
    if (performCloseOverride) {
        performCloseOverride(*this);
        return;
    }
    if (!(styleMask() & WindowStyle::closable)) {
        effects.push_back("beep");
        return;
    }
    // The delegate can veto a close, which then leaves only "performClose" in the log.
    if (delegateShouldClose && !delegateShouldClose(*this)) return;
    close();
}

void AppWindow::miniaturize() {
    // Miniaturizing hides the window and gives up key status, then posts its own notice before the
    // occlusion change.
    miniaturized_ = true;
    visible_ = false;
    resignKey();
    effects.push_back("miniaturize");
    post(didMiniaturizeNotification);
    post(didChangeOcclusionStateNotification);
}

void AppWindow::deminiaturize() {
    miniaturized_ = false;
    visible_ = true;
    effects.push_back("deminiaturize");
    post(didDeminiaturizeNotification);
    post(didChangeOcclusionStateNotification);
}

void AppWindow::setOccluded(bool occluded) {
    // Posted even when the state does not change.
    occluded_ = occluded;
    post(didChangeOcclusionStateNotification);
}

void AppWindow::beginSheet(AppWindow& sheet, std::function<void(int)> onEnd) {
    // The completion is stored on the sheet and runs in endSheet.
    sheet.sheetParent_ = this;
    sheet.sheetEnd_ = std::move(onEnd);
    sheet.visible_ = true;
    // Every window gives up key status, the parent included, before the sheet becomes key.
    for (AppWindow* w : std::vector<AppWindow*>(st().windows)) w->resignKey();
    sheet.makeKey();
}

void AppWindow::endSheet(AppWindow& sheet, int returnCode) {
    effects.push_back("endSheet " + std::to_string(returnCode));
    // The code is kept on the parent, that is the window endSheet is called on.
    sheetReturn_ = returnCode;
    sheet.sheetParent_ = nullptr;
    sheet.visible_ = false;
    sheet.resignKey();
    sheet.effects.push_back("sheetEnded");
    // Taken first: the completion may drop the sheet itself.
    if (auto onEnd = std::exchange(sheet.sheetEnd_, nullptr)) onEnd(returnCode);
}

bool AppWindow::validateUserInterfaceItem(const std::string& action) const {
    // Only closing is checked against the style mask; every other action is answered as valid.
    if (action == "performClose:") return (styleMask() & WindowStyle::closable) != 0;
    return true;
}

void AppWindow::sendEvent(const MouseEvent& e) {
    // Logged before the checks, so events that hit no view still show.
    effects.push_back("sendEvent " + LocalEvents::typeName(e.type));
    if (!content_) return;
    View* v = content_->hitTest(e.locationInWindow);
    if (!v) return;
    // The first click on a window that is not in front only brings it forward unless the view under
    // it accepts the first mouse.
    if (e.type == AppEventType::leftMouseDown && !(isKey() && Application::shared().isActive())) {
        // Only a left mouse down on a window that is not key, or while the app is inactive,
        // reaches this test.
        const bool accepts = ViewClasses::acceptsFirstMouse(v->className(), e);
        // Nonactivating panels take the click without becoming key.
        if (!isPanel() || !(styleMask() & WindowStyle::nonactivatingPanel)) makeKey();
        if (!accepts) {
            effects.push_back("first click taken by the window");
            return;
        }
    }
    v->receive(e);
}

namespace ViewClasses {
namespace {
struct Classes {
    std::map<std::string, bool> answers;
    std::map<std::string, Answer> replaced;
};
Classes& classes() {
    static Classes c;
    return c;
}
// The answer is looked up at call time, so a later setAnswer still changes it; an unknown class
// answers false.
Answer original(const std::string& className) {
    return [className](const MouseEvent&) {
        auto it = classes().answers.find(className);
        return it != classes().answers.end() && it->second;
    };
}
}  // namespace

bool acceptsFirstMouse(const std::string& className, const MouseEvent& e) {
    auto it = classes().replaced.find(className);
    // A replaced class answers only through its replacement chain.
    if (it != classes().replaced.end()) return it->second(e);
    return original(className)(e);
}
void setAnswer(const std::string& className, bool answer) { classes().answers[className] = answer; }
void replace(const std::string& className, std::function<bool(const MouseEvent&, const Answer&)> replacement) {
    // Each replacement wraps the answer in force before it, whether an earlier replacement or the
    // original, so replacements stack and each can defer to the previous.
    Answer previous = classes().replaced.count(className) ? classes().replaced[className] : original(className);
    classes().replaced[className] = [replacement, previous](const MouseEvent& e) { return replacement(e, previous); };
}
bool isReplaced(const std::string& className) { return classes().replaced.count(className) > 0; }
// Drops both the set answers and every replacement.
void reset() { classes() = Classes{}; }
}  // namespace ViewClasses

// Window number 0 means no window; a number of a destroyed window also answers null.
AppWindow* MouseEvent::window() const { return windowNumber ? AppWindows::byNumber(windowNumber) : nullptr; }
AppWindow* AppKeyEvent::window() const { return windowNumber ? AppWindows::byNumber(windowNumber) : nullptr; }

namespace AppWindows {

// A copy, so callers can open or close windows while walking it.
std::vector<AppWindow*> all() { return st().windows; }

AppWindow* keyWindow() {
    // The first key window in creation order.
    for (AppWindow* w : st().windows)
        if (w->isKey()) return w;
    return nullptr;
}

AppWindow* modalWindow() { return st().modal; }

void runModal(AppWindow& w) {
    // Only marks the window modal and brings it forward; runModalLoop is what waits.
    st().modal = &w;
    w.makeKeyAndOrderFront();
}

void stopModal() {
    st().modal = nullptr;
    // Ends only the innermost running loop; outer loops keep running.
    if (!st().modalRuns.empty()) *st().modalRuns.back() = true;
}

bool exists(const AppWindow* w) {
    return w && std::find(st().windows.begin(), st().windows.end(), w) != st().windows.end();
}

// Nested loops stack: each pushes its own stop flag, and after it ends the modal window goes back
// to the outer one if that window still exists.
ModalEnd runModalLoop(AppWindow& w) {
    AppWindow* outer = st().modal;
    bool stopped = false;
    st().modalRuns.push_back(&stopped);
    runModal(w);
    ModalEnd end = ModalEnd::stopped;
    RunLoop& loop = RunLoop::main();
    while (!stopped) {
        if (loop.quitting()) {
            end = ModalEnd::quit;
            break;
        }
        if (!Clock::isVirtual()) {
            // On the real clock each turn may block up to an hour waiting for work.
            loop.runOnce(3600);
            continue;
        }
        loop.runOnce(0);
        if (stopped) break;
        // Posted work runs before time moves, so virtual time advances only once nothing is ready.
        if (loop.hasPosted()) continue;
        const auto next = Clock::untilNextDeadline();
        // With no deadline and no work nothing could ever stop the loop, so it ends as nothingDue.
        if (!next) {
            end = ModalEnd::nothingDue;
            break;
        }
        // Advancing to the next deadline lets timers fire on the next turn without real waiting.
        Clock::advance(*next);
    }
    // Erased by address rather than popped, so it removes this loop's own flag.
    st().modalRuns.erase(std::find(st().modalRuns.begin(), st().modalRuns.end(), &stopped));
    st().modal = exists(outer) ? outer : nullptr;
    return end;
}

AppWindow* byNumber(int n) {
    for (AppWindow* w : st().windows)
        if (w->windowNumber() == n) return w;
    return nullptr;
}

bool hidden() { return st().hidden; }

void setHidden(bool h) {
    const bool was = st().hidden;
    st().hidden = h;
    // Only the change from hidden to shown posts, with the app as the object.
    if (was && !h) NotificationCenter::defaultCenter().post(didUnhideNotification, &Application::shared());
}

void disableSecureEventInput() { ++st().secureInputOff; }
int disableSecureEventInputCalls() { return st().secureInputOff; }

bool performStandardAction(const std::string& action) {
    // A modal window takes the standard actions before the key window.
    AppWindow* target = modalWindow() ? modalWindow() : keyWindow();
    if (action == "performClose:" && target) return target->performClose(), true;
    if (action == "performMiniaturize:" && target) return target->miniaturize(), true;
    if (action == "performZoom:" && target) return target->effects.push_back("zoom"), true;
    // Answers the window's own handling result; without a handler the action is unhandled.
    if (action == "cancelOperation:" && target && target->cancelOperation) return target->cancelOperation();
    // Hiding, unhiding and quitting need no target window.
    if (action == "hide:") return setHidden(true), true;
    if (action == "unhideAllApplications:") return setHidden(false), true;
    if (action == "terminate:") return Application::shared().terminate(), true;
    // An unknown action, or a window action with no target, answers false.
    return false;
}

void reset() {
    // Clears only the modal, hidden and counter state; the window list and running modal loops are
    // left as they are.
    st().modal = nullptr;
    st().hidden = false;
    st().secureInputOff = 0;
}

}  // namespace AppWindows
}  // namespace platform
