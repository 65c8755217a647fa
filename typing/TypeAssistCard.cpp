/*
 * Shows a floating card beside a text field for one piece of content at a time, and reads and
 * writes the card's size choices in the defaults store. Each show* call wraps its payload in a
 * Content and passes it to show(). show() builds a fresh view from a layout and a set of actions,
 * swaps it into a panel created on first use, places the panel and arms a hide timer. toggleFit
 * and resize write the size choices and then reshow. A weak token from alive_ guards every
 * deferred callback, and only showOffer registers the hot key.
 */
#include "typing/TypeAssistCard.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "delivery/TypeAssistPrefs.h"
#include "display/ViewInk.h"
#include "platform/AppWindow.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "polishview/PolishPanel.h"
#include "typing/TypeAssistCardView.h"

namespace murmelo {

// ---- size choices ----

namespace CardPrefs {
namespace {
// Every CardPrefs getter and setter goes through this one store, and the getters read it again on
// each call.
platform::Defaults& store() { return TypeAssistPrefs::d(); }
// An integer or a real; a flag, text or anything else is not a number.
std::optional<double> number(const char* key) {
    // An absent key gives none, which every caller treats as a fallback.
    auto v = store().object(key);
    if (!v) return std::nullopt;
    if (v->kind() == platform::DefaultsValue::Kind::integer) return static_cast<double>(*v->asInteger());
    if (v->kind() == platform::DefaultsValue::Kind::real) return v->asReal();
    return std::nullopt;
}
}  // namespace

double width() {
    std::optional<double> w = number(widthKey);
    // Zero, NaN or infinity fall back to the default 400 before the clamp. A stored 1200 reads as
    // 900, and a stored 100 reads as 320.
    if (!w || *w == 0 || !std::isfinite(*w)) w = TypeAssistCard::width;
    return std::clamp(*w, TypeAssistCard::minWidth, TypeAssistCard::maxWidth);
}
void setWidth(double w) { store().setReal(widthKey, w); }

bool autoFit() {
    auto v = store().object(autoFitKey);
    // A missing key or a value that is not a flag reads as fitting on.
    if (!v || v->kind() != platform::DefaultsValue::Kind::boolean) return true;
    return *v->asBool();
}
void setAutoFit(bool on) { store().setBool(autoFitKey, on); }

std::optional<double> manualText() {
    // Whether the key is present is the only thing that decides between a manual height and none.
    // The stored number itself is not clamped here.
    if (!store().object(manualTextKey)) return std::nullopt;
    const std::optional<double> h = number(manualTextKey);
    // A key that is present but holds a flag, text or a non-finite number reads as the compact
    // height of 190.
    if (!h || !std::isfinite(*h)) return TypeAssistCard::compactText;
    return h;
}
void setManualText(std::optional<double> h) {
    if (h) store().setReal(manualTextKey, *h);
    else store().remove(manualTextKey);
}
}  // namespace CardPrefs

// ---- content ----

bool TypeAssistCard::Content::operator==(const Content& o) const {
    // Kinds are compared first, and only the payload that a kind uses is compared. replaced and
    // polished are equal on kind alone.
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::offer: return offer == o.offer;
    case Kind::fixed:
    case Kind::note: return text == o.text;
    case Kind::replaced:
    case Kind::polished: return true;
    }
    return false;
}

// ---- the card ----

bool TypeAssistCard::flipBelowWhenNoRoom = true;

TypeAssistCard::TypeAssistCard() = default;

TypeAssistCard::~TypeAssistCard() {
    *alive_ = false;
    auto& loop = platform::RunLoop::main();
    if (hideTimer_) loop.cancel(hideTimer_);
    if (flashTimer_) loop.cancel(flashTimer_);
    // A card can end before the application does (tests, a rebuilt controller): it leaves no hot key
    // and no handler behind.
    releaseKey();
    if (handler_) platform::HotKeys::removeHandler(handler_);
    handler_ = 0;
}

TypeAssistCardView* TypeAssistCard::view() const {
    // This is null before the first showing or when the panel holds some other widget.
    return panel_ ? dynamic_cast<TypeAssistCardView*>(panel_->content()) : nullptr;
}

std::optional<platform::Rect> TypeAssistCard::frame() const {
    // The panel keeps its last frame after orderOut, so the isShown flag is what makes this none
    // once the card is hidden.
    if (!panel_ || !isShown) return std::nullopt;
    return panel_->frame();
}

void TypeAssistCard::showOffer(const Offer& offer, std::optional<platform::Rect> near) {
    // A new offer never starts in the copied state.
    copied_ = false;
    show(Content::ofOffer(offer), near, offerSeconds, false);
    // Registration happens after show because show releases the key whenever keepTop is false.
    registerKey();
}
void TypeAssistCard::showFixed(const std::string& text, std::optional<platform::Rect> near) {
    show(Content::fixed(text), near, noteSeconds, false);
}
void TypeAssistCard::showNote(const std::string& text, std::optional<platform::Rect> near) {
    show(Content::note(text), near, noteSeconds, false);
}
void TypeAssistCard::showReplaced(std::optional<platform::Rect> near) {
    show(Content::replaced(), near, doneSeconds, false);
}
void TypeAssistCard::showPolished(std::optional<platform::Rect> near) {
    show(Content::polished(), near, doneSeconds, false);
}

double TypeAssistCard::fitHeight() const {
    std::optional<platform::Screen> screen;
    // This prefers the screen holding the panel, then the main screen, then the assumed 900-point
    // height. For example, 900 gives 0.62 × 900 = 558, which stays above the 190 floor.
    if (panel_) screen = platform::Screens::of(panel_->frame());
    if (!screen) screen = platform::Screens::main();
    const double visible = screen ? screen->visibleFrame.height : assumedScreen.height;
    return std::max(compactText, fitShare * visible);
}

void TypeAssistCard::show(const Content& content, std::optional<platform::Rect> near, double seconds, bool keepTop) {
    // The key survives only when an offer is reshown in place. Any other content, or any fresh
    // showing, drops it.
    if (content.kind != Content::Kind::offer || !keepTop) releaseKey();
    // A fresh showing is placed against the field, while a reshow of an existing panel keeps its
    // spot.
    const bool fresh = !keepTop || !panel_;
    const platform::Rect before = panel_ ? panel_->frame() : platform::Rect{};
    content_ = content;

    const bool isOffer = content.kind == Content::Kind::offer;
    const bool fits = CardPrefs::autoFit();
    TypeAssistCardView::Layout layout;
    // Only offers use the person's stored width; every other kind uses the fixed 400.
    layout.width = isOffer ? CardPrefs::width() : width;
    layout.textMax = fits ? fitHeight() : compactText;
    // A manual text height only matters when fitting is off, and it may be none.
    if (!fits) layout.textFixed = CardPrefs::manualText();
    layout.fitting = fits;
    layout.copied = copied_;

    const std::weak_ptr<bool> alive = alive_;
    // Each action is wrapped so that it does nothing once the card is gone, even if the view calls
    // it later.
    auto bound = [this, alive](auto body) {
        return [this, alive, body](auto... args) {
            if (alive.expired()) return;
            body(args...);
        };
    };
    TypeAssistCardView::Actions actions;
    actions.use = bound([this] {
        // Uses the offer unless it is an offer that can no longer be used, in which case it
        // copies. This is the same rule as useOrCopy.
        const bool use = !content_ || content_->kind != Content::Kind::offer || content_->offer.canUse;
        if (use && onUse) onUse();
        if (!use && onCopy) onCopy();
    });
    actions.dismiss = bound([this] { if (onDismiss) onDismiss(); });
    actions.putBack = bound([this] { if (onPutBack) onPutBack(); });
    actions.copy = bound([this] { if (onCopy) onCopy(); });
    actions.step = bound([this](int n) { if (onStep) onStep(n); });
    actions.toggleFit = bound([this] { toggleFit(); });
    actions.resize = bound([this](bool begin, bool end) { resize(begin, end); });
    // The view reports the text height it laid out, and resize reads that as the starting height
    // of a drag.
    actions.textHeight = bound([this](double h) { lastTextHeight_ = h; });

    auto* view = new TypeAssistCardView(content, layout, std::move(actions), ViewInk::dark());
    // The size is measured before the panel exists, so a new panel is created at the right size.
    const QSizeF size = view->fittingSize();

    if (!panel_) {
        PanelSettings s;
        s.className = panelClass;
        s.styleMask = platform::WindowStyle::nonactivatingPanel;
        s.deferred = true;
        s.floatingPanel = true;
        s.level = level;
        s.hidesOnDeactivate = false;
        s.opaque = false;
        s.hasShadow = true;
        s.collectionBehavior = collectionBehavior;
        s.canBecomeKey = false;
        s.canBecomeMain = false;
        s.hostClass = hostClass;
        // The host takes the first click although the panel never becomes key.
        platform::ViewClasses::setAnswer(hostClass, true);
        panel_ = std::make_unique<PolishPanel>(size.width(), size.height(), s);
        panel_->record()->setTitle("Murmelo");
        panel_->setAccessibleName("Murmelo");
    }
    // The old view may be running the button that asked for this showing: it goes after this turn.
    if (QPointer<QWidget> old = panel_->content()) {
        old->hide();
        // QPointer becomes null if the widget is destroyed before the posted deletion runs, and
        // deleting a null pointer does nothing.
        platform::RunLoop::main().post([old] { delete old.data(); });
    }
    panel_->setContentSize(size.width(), size.height());
    panel_->setContent(view);

    // y grows upward, so the top edge is y + height. On a reshow the top stays put: a frame at y
    // 100, height 200 with a new height of 250 lands at y 50.
    platform::Rect f;
    if (fresh) {
        std::vector<platform::Rect> screens;
        // Fresh placement considers every screen's visible frame, in the order the system lists
        // them.
        for (const platform::Screen& s : platform::Screens::all()) screens.push_back(s.visibleFrame);
        f = place(size.width(), size.height(), near, screens);
    } else {
        // Grows right and down from the top-left corner it had; not pulled back onto the screen.
        f = {before.x, before.y + before.height - size.height(), size.width(), size.height()};
    }
    panel_->setFrameOrigin(f.x, f.y);
    panel_->update();
    panel_->orderFrontRegardless();
    // isShown is set only after the panel is ordered front.
    isShown = true;

    auto& loop = platform::RunLoop::main();
    // Each showing replaces the previous hide timer.
    if (hideTimer_) loop.cancel(hideTimer_);
    hideTimer_ = loop.postAfter(seconds, [this, alive, isOffer] {
        if (alive.expired()) return;
        // The id is cleared first so that later cancels never target a timer that has already
        // fired.
        hideTimer_ = 0;
        if (isOffer) {
            // An expired offer asks the owner to dismiss rather than hiding itself.
            if (onDismiss) onDismiss();
        } else {
            hide();
        }
    });
}

void TypeAssistCard::hide() {
    // Hiding keeps the panel and content_, so a later reshow can bring the same content back.
    if (hideTimer_) platform::RunLoop::main().cancel(hideTimer_);
    hideTimer_ = 0;
    releaseKey();
    if (panel_) panel_->orderOut();
    isShown = false;
}

void TypeAssistCard::reshow() {
    // The timer restarts with the offer duration whatever kind is shown, and the top edge is kept.
    if (content_) show(*content_, std::nullopt, offerSeconds, true);
}

void TypeAssistCard::flashCopied() {
    if (!isShown || !content_) return;
    copied_ = true;
    reshow();
    auto& loop = platform::RunLoop::main();
    if (flashTimer_) loop.cancel(flashTimer_);
    const std::weak_ptr<bool> alive = alive_;
    flashTimer_ = loop.postAfter(copiedSeconds, [this, alive] {
        if (alive.expired()) return;
        flashTimer_ = 0;
        // A hide, a new offer or a second flash may have happened in the 1.6 seconds, so the
        // copied state is only cleared if it still holds and the card still shows.
        if (!copied_ || !isShown || !content_) return;
        copied_ = false;
        reshow();
    });
}

void TypeAssistCard::toggleFit() {
    CardPrefs::setAutoFit(!CardPrefs::autoFit());
    // Switching modes in either direction drops the dragged height.
    CardPrefs::setManualText(std::nullopt);
    reshow();
}

void TypeAssistCard::resize(bool begin, bool end) {
    if (!panel_) return;
    const platform::Point mouse = platform::Screens::mouseLocation();
    // The anchor is taken at the start of a drag, or on the first move if no start was seen. Every
    // move measures from that anchor, not from the previous move.
    if (begin || !resizeStart_) resizeStart_ = ResizeStart{mouse, panel_->frame(), lastTextHeight_};
    const ResizeStart& s = *resizeStart_;
    // Moving right widens the card, clamped to 320–900. For example, width 400 with the mouse 50
    // to the right gives 450.
    const double w = std::clamp(s.frame.width + (mouse.x - s.mouse.x), minWidth, maxWidth);
    // Moving down grows the text, since y grows upward. Mouse y 30 lower adds 30, with a floor of
    // 60.
    const double text = std::max(minDraggedText, s.textHeight + (s.mouse.y - mouse.y));
    CardPrefs::setWidth(w);
    // Any drag turns fitting off so that the dragged height takes effect.
    CardPrefs::setAutoFit(false);
    CardPrefs::setManualText(text);
    reshow();
    // The anchor is cleared after the last reshow of the drag.
    if (end) resizeStart_.reset();
}

// ---- the hot key ----

void TypeAssistCard::registerKey() {
    namespace HK = platform::HotKeys;
    if (!handler_) {
        const std::weak_ptr<bool> alive = alive_;
        // The handler is installed once per card and only removed in the destructor. It claims
        // only events carrying this card's signature.
        handler_ = HK::installApplicationHandler(
            HK::kEventClassKeyboard, HK::kEventHotKeyPressed, [this, alive](const HK::HotKeyEvent& e) -> int32_t {
                if (!e.id || e.id->signature != signature) return HK::eventNotHandledErr;
                // useOrCopy runs on a later run-loop turn, not inside the event callback.
                platform::RunLoop::main().post([this, alive] {
                    if (!alive.expired()) useOrCopy();
                });
                return HK::noErr;
            });
    }
    // An already registered key is left as it is.
    if (hotKey_) return;
    const int64_t code = TypeAssistPrefs::useKeyCode(), mods = TypeAssistPrefs::useKeyMods();
    constexpr int64_t most = std::numeric_limits<uint32_t>::max();
    // Values the recorder never stores (negative, or past 32 bits) would wrap into another key.
    if (code < 0 || code > most || mods < 0 || mods > most) return;
    HK::HotKeyRef ref = 0;
    // A failed registration leaves hotKey_ at zero, so the next showOffer tries again.
    if (HK::registerHotKey(static_cast<uint32_t>(code), static_cast<uint32_t>(mods), {signature, hotKeyNumber}, 0, &ref) ==
        HK::noErr)
        hotKey_ = ref;
}

void TypeAssistCard::releaseKey() {
    if (hotKey_) platform::HotKeys::unregisterHotKey(hotKey_);
    // Zero means no key is registered, which is also what hotKeyRegistered reports.
    hotKey_ = 0;
}

void TypeAssistCard::useOrCopy() {
    const bool use = !content_ || content_->kind != Content::Kind::offer || content_->offer.canUse;
    if (use) {
        if (onUse) onUse();
    } else if (onCopy) {
        onCopy();
    }
}

// ---- placement ----

namespace {
bool intersects(const platform::Rect& a, const platform::Rect& b) {
    // Empty rectangles never intersect, and because the comparisons are strict, touching edges do
    // not count.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}
}  // namespace

platform::Rect TypeAssistCard::place(double w, double h, std::optional<platform::Rect> field,
                                     const std::vector<platform::Rect>& screens) {
    if (!field || screens.empty()) {
        // Without a field or screens, the card goes to the lower-right corner of the first screen.
        // On 1440×900 with width 400 that is x 1016, y 24.
        const platform::Rect s = screens.empty() ? assumedScreen : screens.front();
        return {s.x + s.width - w - cornerGap, s.y + cornerGap, w, h};
    }
    const platform::Rect& f = *field;
    platform::Rect s = screens.front();
    // The field's screen is the first one it overlaps; a field on no screen falls back to the
    // first screen.
    for (const platform::Rect& r : screens)
        if (intersects(r, f)) {
            s = r;
            break;
        }
    const double top = s.y + s.height, right = s.x + s.width;
    // The card's right edge lines up with the field's right edge, then the card is kept 8 points
    // inside both sides of the screen.
    double x = f.x + f.width - w;
    x = std::min(x, right - w - edgeGap);
    x = std::max(x, s.x + edgeGap);
    double y = f.y + f.height + edgeGap;
    // The card goes 8 above the field unless its top would pass the screen's top margin. For a
    // field at y 820, height 60, the card would start at 888 and end at 1048, past 892, so it
    // drops to 820 − 8 − 160 = 652.
    if (flipBelowWhenNoRoom && y + h > top - edgeGap) y = f.y - edgeGap - h;
    y = std::min(y, top - h - edgeGap);
    // The bottom clamp runs last, so a card taller than the screen sticks to the bottom margin.
    y = std::max(y, s.y + edgeGap);
    return {x, y, w, h};
}

// ---- self-test ----

namespace {
std::string rectText(const platform::Rect& r) {
    std::ostringstream o;
    // This is only used to show the found value on FAIL lines.
    o << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
    return o.str();
}
}  // namespace

bool TypeAssistCard::selftest() {
    bool all = true;
    // A failing check prints its name and the value found, and marks the whole run failed.
    const auto check = [&](const char* name, bool ok, const std::string& found) {
        if (ok) return;
        all = false;
        std::printf("FAIL type-assist-card/%s %s\n", name, found.c_str());
    };
    // This single screen matches assumedScreen, so the expected numbers follow from the gaps.
    const std::vector<platform::Rect> one = {{0, 0, 1440, 900}};
    constexpr double w = 400, h = 160;

    const platform::Rect a = place(w, h, platform::Rect{500, 40, 600, 36}, one);
    check("above-a-field-at-the-bottom", a.y == 84 && a.x + a.width == 1100, rectText(a));
    const platform::Rect b = place(w, h, platform::Rect{500, 820, 600, 60}, one);
    check("below-a-field-at-the-top", b.y + b.height == 812, rectText(b));
    const platform::Rect c = place(w, h, platform::Rect{0, 400, 120, 30}, one);
    check("kept-on-screen", c.x >= 8 && c.x + c.width <= 1432, rectText(c));
    const platform::Rect d = place(w, h, std::nullopt, one);
    check("no-field-goes-lower-right", d.x + d.width == 1416 && d.y == 24, rectText(d));
    const platform::Rect second{1440, 0, 1920, 1080};
    // The second screen sits to the right of the first, and the field lies only on it.
    const platform::Rect e = place(w, h, platform::Rect{2000, 300, 500, 30}, {one.front(), second});
    check("stays-on-the-fields-screen",
          e.x >= second.x && e.y >= second.y && e.x + e.width <= second.x + second.width &&
              e.y + e.height <= second.y + second.height,
          rectText(e));
    // These checks cover the shortcut rules kept in TypeAssistPrefs, not the card itself.
    const std::string label = TypeAssistPrefs::shortcutLabel(TypeAssistPrefs::commandMask | TypeAssistPrefs::shiftMask, "↩");
    check("default-shortcut-label", label == "⇧⌘↩", label);
    check("bare-key-refused", !TypeAssistPrefs::acceptable(0), "");
    check("shift-alone-refused", !TypeAssistPrefs::acceptable(TypeAssistPrefs::shiftMask), "");
    check("command-key-kept", TypeAssistPrefs::acceptable(TypeAssistPrefs::commandMask), "");
    check("control-option-kept", TypeAssistPrefs::acceptable(TypeAssistPrefs::controlMask | TypeAssistPrefs::optionMask),
          "");
    if (all)
        std::printf("PASS type-assist-card: placed above or below the field, on its screen, never off the edge; shortcut "
                    "defaults to Command-Shift-Return and refuses a bare key\n");
    else
        std::printf("FAIL type-assist-card\n");
    // Output is flushed so the summary line appears even if the process ends right after.
    std::fflush(stdout);
    return all;
}

}  // namespace murmelo
