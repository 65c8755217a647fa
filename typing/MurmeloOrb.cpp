/*
 * Keeps a single floating button panel in step with its stored settings and the screens. Settings
 * reads and writes go through OrbPrefs, and start() subscribes to settings and screen notices on
 * the main loop, each ending in refresh() or keepOnScreen(). The panel and its drag and picture
 * views are built lazily on the first show. The drag view's click, menu and move callbacks route
 * back into click(), menu() and the saved origin. Placement and the front-app rule are static so
 * the self-test can run them on fixed screens, and callbacks hold alive_ weakly so they do nothing
 * once the orb is destroyed.
 */
#include "typing/MurmeloOrb.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "display/ViewInk.h"
#include "platform/AppWindow.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "polishview/PolishPanel.h"
#include "typing/OrbPanel.h"
#include "typing/OrbDragView.h"
#include "typing/OrbView.h"

namespace murmelo {

// ---- settings ----

namespace OrbPrefs {
namespace {
platform::Defaults& store() { return platform::Defaults::standard(); }
}  // namespace

bool shown() {
    const auto v = store().object(shownKey);
    // A missing key, or one holding anything but a flag, reads as shown, so the orb appears on
    // first launch and after a foreign write of another type.
    if (!v || v->kind() != platform::DefaultsValue::Kind::boolean) return true;
    return *v->asBool();
}

void setShown(bool on) {
    store().setBool(shownKey, on);
    // Posting the notice lets a started orb call refresh() at once, showing or ordering out the
    // panel.
    platform::NotificationCenter::defaultCenter().post(changed);
}

std::optional<platform::Point> origin() {
    const auto v = store().object(originKey);
    if (!v) return std::nullopt;
    const auto a = v->asArray();
    // Anything but an array of exactly two numbers, e.g. a string or [1, 2, 3], reads as no saved
    // origin, which sends placement to the first-time spot.
    if (!a || !a->is_array() || a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
    return platform::Point{(*a)[0].get<double>(), (*a)[1].get<double>()};
}

void setOrigin(std::optional<platform::Point> p) {
    if (!p) {
        // Removing the key, rather than storing some empty value, makes origin() answer none
        // again.
        store().remove(originKey);
        return;
    }
    store().set(originKey, platform::DefaultsValue::array(nlohmann::json::array({p->x, p->y})));
}
}  // namespace OrbPrefs

// ---- the orb ----

MurmeloOrb& MurmeloOrb::shared() {
    static MurmeloOrb* orb = new MurmeloOrb();  // lives as long as the process
    return *orb;
}

MurmeloOrb::MurmeloOrb() = default;

MurmeloOrb::~MurmeloOrb() {
    *alive_ = false;
    // Each token saved in start() is removed so the center stops calling into this object.
    for (uint64_t t : observers_) platform::NotificationCenter::defaultCenter().removeObserver(t);
}

void MurmeloOrb::start() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The wrappers hold alive_ only weakly: once the object's shared flag is destroyed with it,
    // expired() turns true and the bodies are skipped.
    const std::weak_ptr<bool> alive = alive_;
    const auto guarded = [this, alive](std::function<void()> body) {
        return [this, alive, body](const platform::Notification&) {
            if (!alive.expired()) body();
        };
    };
    observers_.push_back(center.addObserverOnMain(OrbPrefs::changed, guarded([this] { refresh(); })));
    observers_.push_back(center.addObserverOnMain(platform::Screens::parametersChangedNotification,
                                                  guarded([this] { keepOnScreen(); })));
    // Any writer of "orbShown", also one that goes around OrbPrefs, is followed.
    observers_.push_back(center.addObserverOnMain(
        platform::Defaults::changedNotification, [this, alive](const platform::Notification& n) {
            if (alive.expired()) return;
            const nlohmann::json& info = n.userInfo;
            // A notice with no key object, or with a null key, may cover any key, so it counts as
            // a change of orbShown; a string key must match exactly, so e.g. a change of orbOrigin
            // is ignored here.
            const bool ours = !info.is_object() || !info.contains("key") || info["key"].is_null() ||
                              (info["key"].is_string() && info["key"].get<std::string>() == OrbPrefs::shownKey);
            if (ours) refresh();
        }));
    // Applies the current setting at once rather than waiting for the first notice.
    refresh();
}

void MurmeloOrb::refresh() {
    // Hiding only orders the panel out; the panel is kept and reused by the next show().
    if (OrbPrefs::shown()) show();
    else if (panel_) panel_->orderOut();
}

void MurmeloOrb::setWaiting(bool waiting) {
    // Stored even when no view exists yet; the view built later is handed state_.
    state_.waiting = waiting;
    if (view_) view_->setWaiting(waiting);
}

std::optional<platform::Rect> MurmeloOrb::frame() const {
    // Hidden or never built gives none, which makes menu() do nothing.
    if (!panel_ || !panel_->visible()) return std::nullopt;
    return panel_->frame();
}

void MurmeloOrb::build() {
    // A press acts at once although the application is not active.
    PanelSettings s = orbPanelSettings(panelClass, level, collectionBehavior, hostClass);
    s.autoresizingMask = 18;
    panel_ = std::make_unique<PolishPanel>(size, size, s);
    panel_->record()->setTitle("Murmelo");
    panel_->setAccessibleName("Murmelo");
    drag_ = new OrbDragView();
    drag_->panel = panel_.get();
    const std::weak_ptr<bool> alive = alive_;
    // The click and menu callbacks check alive_, so a press arriving after the orb is gone does
    // nothing.
    drag_->onClick = [this, alive] {
        if (!alive.expired()) click();
    };
    drag_->onMenu = [this, alive] {
        if (!alive.expired()) menu();
    };
    // Each drop is stored at once; the stored origin is what later keepOnScreen() calls clamp.
    drag_->onMoved = [](platform::Point p) { OrbPrefs::setOrigin(p); };
    view_ = new OrbView(state_, ViewInk::dark(), drag_);
    // Presses go to the drag view, never to the picture beneath.
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel_->setContent(drag_);
}

void MurmeloOrb::keepOnScreen() {
    if (!panel_) return;
    std::vector<platform::Rect> screens;
    for (const platform::Screen& s : platform::Screens::all()) screens.push_back(s.visibleFrame);
    // The saved origin, not the panel's current frame, is the source, so after a screen change the
    // orb goes back toward where it was left; the first entry of Screens::all() serves as the main
    // screen.
    const platform::Point p = placed(OrbPrefs::origin(), size, screens);
    panel_->setFrameOrigin(p.x, p.y);
}

void MurmeloOrb::show() {
    // The panel is built once, on the first show.
    if (!panel_) build();
    keepOnScreen();
    std::optional<std::string> bundle;
    // With no front application the bundle stays empty, which keeps the orb in front.
    if (auto front = platform::Workspace::frontmostApplication()) bundle = front->bundleIdentifier;
    applyFront(bundle);
}

void MurmeloOrb::applyFront(const std::optional<std::string>& bundle) {
    if (!panel_ || !OrbPrefs::shown()) return;
    if (behind(bundle)) {
        // Both the applied level and the record's level field are set to the same value so they
        // agree; orderBack then puts the panel behind the remote-desktop window without hiding it.
        panel_->record()->setLevel(0);
        panel_->record()->platform::Window::level = 0;
        panel_->record()->orderBack();
        if (!panel_->isVisible()) panel_->QWidget::show();
    } else {
        panel_->record()->setLevel(level);
        panel_->record()->platform::Window::level = level;
        // Back at the floating level, the panel is brought forward even though the application is
        // not active.
        panel_->orderFrontRegardless();
    }
}

void MurmeloOrb::click() {
    // A handler returning true ends the click; a missing or false one passes on, so with none set
    // a click does nothing.
    if (improveSelection && improveSelection()) return;
    if (recall && recall()) return;
    if (openHistory) openHistory();
}

void MurmeloOrb::menu() {
    const auto at = frame();
    if (!at) return;
    // The rows may run after this orb is gone (tests make their own): they hold it weakly.
    const std::weak_ptr<bool> alive = alive_;
    // A missing savedCount shows 0; the hide row turns the setting off, whose notice then orders
    // the panel out through refresh().
    OrbMenu::shared().show(
        *at, savedCount ? savedCount() : 0,
        [this, alive] {
            if (!alive.expired() && recall) recall();
        },
        [this, alive] {
            if (!alive.expired() && openHistory) openHistory();
        },
        [] { OrbPrefs::setShown(false); });
}

// ---- placement ----

bool MurmeloOrb::remembersOrigin = true;

const std::set<std::string>& MurmeloOrb::ternwickBundleIDs() {
    static const std::set<std::string> ids = {"com.norvane.ternwickdesktop", "com.norvane.ternwick"};
    return ids;
}

bool MurmeloOrb::behind(const std::optional<std::string>& frontmost) {
    // No front app never counts; only an exact match with an entry of the set does.
    return frontmost && ternwickBundleIDs().count(*frontmost) > 0;
}

namespace {
bool intersects(const platform::Rect& a, const platform::Rect& b) {
    // Strict comparisons: rectangles that only share an edge, or have zero width or height, do not
    // meet.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}
}  // namespace

platform::Point MurmeloOrb::placed(std::optional<platform::Point> saved, double s,
                                   const std::vector<platform::Rect>& screens) {
    // With no screens, the assumed 1440 by 900 screen stands as main.
    const platform::Rect main = screens.empty() ? assumedScreen : screens.front();
    // First time, or remembersOrigin false: e.g. on a 1440 by 900 main screen with size 34, x =
    // 1440 - 34 - 20 = 1386 and y = 0 + 120 = 120.
    if (!saved || !remembersOrigin) return {main.x + main.width - s - firstRight, main.y + firstUp};
    platform::Rect home = main;
    const platform::Rect square{saved->x, saved->y, s, s};
    // The first screen the saved square touches becomes home; if none touches, the main screen
    // stays home, so an origin on a removed screen is pulled onto the main one.
    for (const platform::Rect& r : screens)
        if (intersects(r, square)) {
            home = r;
            break;
        }
    // The maximum first: on a screen too small for the orb the far margin wins.
    const double x = std::min(std::max(saved->x, home.x + margin), home.x + home.width - s - margin);
    const double y = std::min(std::max(saved->y, home.y + margin), home.y + home.height - s - margin);
    return {x, y};
}

// ---- self-test ----

namespace {
std::string pointText(const platform::Point& p) {
    std::ostringstream o;
    o << "(" << p.x << ", " << p.y << ")";
    return o.str();
}
}  // namespace

bool MurmeloOrb::selftest() {
    // Every check runs even after a failure; each failure prints its name and what was found, and
    // all ends false.
    bool all = true;
    const auto check = [&](const char* name, bool ok, const std::string& found) {
        if (ok) return;
        all = false;
        std::printf("FAIL orb/%s %s\n", name, found.c_str());
    };
    const platform::Rect mainScreen{0, 0, 1440, 900}, second{1440, 0, 1920, 1080};
    const std::vector<platform::Rect> one = {mainScreen}, two = {mainScreen, second};

    const platform::Point first = placed(std::nullopt, size, one);
    check("first-time-lower-right", first.x == 1386 && first.y == 120, pointText(first));
    const platform::Point left = placed(platform::Point{300, 400}, size, one);
    check("left-where-it-was-put", left.x == 300 && left.y == 400, pointText(left));
    const platform::Point back = placed(platform::Point{2500, 500}, size, one);
    check("pulled-back-when-its-screen-is-gone", back.x == 1402 && back.y == 500, pointText(back));
    const platform::Point stays = placed(platform::Point{2500, 500}, size, two);
    check("stays-on-the-second-screen", stays.x == 2500 && stays.y == 500, pointText(stays));
    const platform::Point edge = placed(platform::Point{1430, 895}, size, one);
    // (1430, 895) touches the main screen, so it is clamped to at most 1402 and 862.
    check("never-past-the-edge", edge.x <= 1402 && edge.y <= 862, pointText(edge));
    check("behind-ternwick-desktop", behind(std::string("com.norvane.ternwickdesktop")), "");
    check("on-top-of-other-apps", !behind(std::string("com.apple.Safari")),
          "control: any other app keeps the button on top");
    const platform::Point above = OrbMenu::origin(280, 170, {1380, 120, 34, 34}, mainScreen);
    check("menu-opens-above-the-button", above.x == 1134 && above.y == 160, pointText(above));
    const platform::Point below = OrbMenu::origin(280, 170, {600, 850, 34, 34}, mainScreen);
    check("menu-opens-below-near-the-top", below.y == 674, pointText(below));
    const platform::Point kept = OrbMenu::origin(280, 170, {10, 300, 34, 34}, mainScreen);
    check("menu-stays-on-screen", kept.x >= 4, pointText(kept));

    if (all)
        std::printf("PASS orb: placed where left, kept on a screen, first time lower right; its menu opens beside it on "
                    "screen\n");
    else
        std::printf("FAIL orb\n");
    std::fflush(stdout);
    return all;
}

}  // namespace murmelo
