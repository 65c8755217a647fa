/*
 * Shows a floating warning capsule next to a given rectangle, holding a line of words, a "Switch
 * mic" button and a dismiss cross. ChipButton is a painted click target. MicWarningView lays out
 * the words and buttons left to right and paints the capsule. MicWarningChip owns one panel at a
 * time, fades it in and out with repeating timers on the main run loop, and builds the microphone
 * menu that writes the choice to Prefs. A generation counter and a shared alive flag stop timers
 * and callbacks from acting on a replaced panel or a destroyed chip.
 */
#include "input/MicWarningChip.h"

#include "core/Prefs.h"
#include "input/AudioUsage.h"
#include "input/MicRoute.h"
#include "input/SilentMic.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <QAction>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>
#include <iostream>
#include <vector>

namespace murmelo {
namespace {

// Starts from the application font and sets a whole pixel size; 12.6 becomes 13.
QFont systemFont(double size, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(int(std::lround(size)));
    f.setWeight(weight);
    return f;
}

// Measuring and painting both use this font, so the measured line width matches the drawn text.
QFont wordsFont() { return systemFont(13, QFont::Medium); }

// Rounds halves away from zero: -2.5 gives -3 and 2.5 gives 3, where floor(v + 0.5) would give -2
// for -2.5.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

// ---- ChipButton ----

ChipButton::ChipButton(std::string symbol, std::string title, std::string help, double side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), title_(std::move(title)), side_(side) {
    setToolTip(QString::fromStdString(help));
    // Starts as a side × side square; the view later enlarges both buttons to at least 44.
    resize(int(side), int(side));
}

// A symbol-only button keeps its current width. A titled one needs its text width plus 0.9 × side,
// rounded up; side 26 adds 23.4.
double ChipButton::fittingWidth() const {
    if (title_.empty()) return width();
    // This font must stay equal to the one in paintEvent, or the measured width will not fit the
    // drawn title.
    QFontMetricsF m(systemFont(std::round(side_ * 0.5), QFont::DemiBold));
    return std::ceil(m.horizontalAdvance(QString::fromStdString(title_)) + side_ * 0.9);
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = onDark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 217);
    // Draws inside a band shrunk by drawInsetY at top and bottom. A 44-high button with inset 9
    // draws in the middle 26 rows.
    const QRectF r = QRectF(rect()).adjusted(0, drawInsetY, 0, -drawInsetY);
    if (!title_.empty()) {
        p.setPen(ink);
        p.setFont(systemFont(std::round(side_ * 0.5), QFont::DemiBold));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(title_));
    } else if (symbol_ == "xmark") {
        // Each arm of the cross spans s: round(26 × 0.5) × 0.55 = 7.15 for side 26.
        const double s = std::round(side_ * 0.5) * 0.55;
        const QPointF c = r.center();
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-s / 2, -s / 2), c + QPointF(s / 2, s / 2));
        p.drawLine(c + QPointF(-s / 2, s / 2), c + QPointF(s / 2, -s / 2));
    }
}

void ChipButton::mouseReleaseEvent(QMouseEvent* e) {
    // Fires only when the release lands inside the button, so dragging off before releasing
    // cancels the click.
    if (rect().contains(e->position().toPoint()) && action) action();
}

// ---- MicWarningView ----

std::function<std::pair<QColor, QColor>()> MicWarningView::pillInk = [] {
    // A replaceable static supplying the capsule's top and bottom gradient colours.
    return std::make_pair(QColor(0x2b, 0x2b, 0x30), QColor(0x18, 0x18, 0x1c));
};

MicWarningView::MicWarningView(std::string words) : QWidget(nullptr), words_(std::move(words)) {
    switchButton_ = new ChipButton("", "Switch mic", "Pick the microphone for your next dictation", 26, this);
    close_ = new ChipButton("xmark", "", "Dismiss", 26, this);
    for (ChipButton* b : {switchButton_, close_}) {
        b->onDark = true;
        b->drawInsetY = 9;
    }
    // The click targets are never under 44 points either way.
    switchButton_->resize(int(std::max(44.0, switchButton_->fittingWidth())), 44);
    close_->resize(44, 44);
    // The button actions go through a QPointer, so a click after the view is gone, or before a
    // callback is set, does nothing.
    QPointer<MicWarningView> self(this);
    switchButton_->action = [self] {
        if (self && self->onSwitch) self->onSwitch(self->switchButton_);
    };
    close_->action = [self] {
        if (self && self->onDismiss) self->onDismiss();
    };
    setAccessibleName(QString::fromStdString(words_));
    // preferredSize needs both buttons already sized, which is why the resizes above come first.
    const QSizeF s = preferredSize();
    resize(int(std::ceil(s.width())), int(chipHeight));
    layoutButtons();
}

double MicWarningView::lineWidth() const {
    return std::ceil(QFontMetricsF(wordsFont()).horizontalAdvance(QString::fromStdString(words_)));
}

QSizeF MicWarningView::preferredSize() const {
    // pad + words + gap + (switch + gap, when it is shown) + close. Hiding the switch narrows the
    // chip by its width and one gap.
    const double switchPart = switchButton_->isHidden() ? 0 : switchButton_->width() + gap_;
    return {pad_ + lineWidth() + gap_ + switchPart + close_->width(), chipHeight};
}

QRectF MicWarningView::wordsFrame() const {
    QFontMetricsF m(wordsFont());
    const double h = std::ceil(m.ascent() + m.descent());
    // Centres the text vertically: with a height of 44 and a line height of 16, the top lands at
    // 14.
    return {pad_, roundHalfAway((chipHeight - h) / 2), lineWidth(), h};
}

void MicWarningView::layoutButtons() {
    const double x = pad_ + lineWidth() + gap_;
    switchButton_->move(int(x), 0);
    // When the switch is hidden, the cross takes its slot right after the words.
    close_->move(switchButton_->isHidden() ? int(x) : switchButton_->x() + switchButton_->width() + int(gap_), 0);
}

// Only the view is resized here; the owning panel has to be resized to match, as confirmWith does.
void MicWarningView::confirm(const std::string& w) {
    words_ = w;
    switchButton_->hide();
    setAccessibleName(QString::fromStdString(words_));
    resize(int(std::ceil(preferredSize().width())), int(chipHeight));
    layoutButtons();
    update();
}

void MicWarningView::resizeEvent(QResizeEvent*) { layoutButtons(); }

void MicWarningView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insets the outline half a pixel, and a corner radius of half the height gives fully round
    // ends.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // Read at every paint, so replacing pillInk takes effect on the next repaint.
    const auto [top, bottom] = pillInk();
    QLinearGradient g(capsule.topLeft(), capsule.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(path, g);
    QColor red(255, 59, 48);
    red.setAlphaF(0.85);
    p.setPen(QPen(red, 1.5));
    p.drawPath(path);
    QColor white(255, 255, 255);
    white.setAlphaF(0.92);
    p.setPen(white);
    p.setFont(wordsFont());
    p.drawText(wordsFrame(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(words_));
}

// ---- MicWarningChip ----

MicWarningChip::MicWarningChip() : alive_(std::make_shared<bool>(true)) {}

// Cancels timers still tracked and deletes the current panel. alive_ is released with the chip, so
// the weak copies held by callbacks and menu actions read as expired afterwards.
MicWarningChip::~MicWarningChip() {
    *alive_ = false;
    for (auto id : timers_) platform::RunLoop::main().cancel(id);
    if (panel_) delete panel_.data();
}

// Tries 8 to the right of `beside`; if that runs past 4 short of the visible right edge, flips to
// 8 on the left, then clamps to the left margin. beside 1100–1300 on a 0–1440 screen with width
// 250 gives 842. The y puts a 44-high chip's middle level with beside's middle.
QPointF MicWarningChip::placement(const QRectF& beside, const QRectF& visible, double chipWidth) {
    double x = beside.right() + 8;
    if (x + chipWidth > visible.right() - 4) x = beside.left() - 8 - chipWidth;
    x = roundHalfAway(std::max(x, visible.left() + 4));
    const double y = roundHalfAway(beside.center().y() - 22);
    return {x, y};
}

void MicWarningChip::show(const std::optional<std::string>& mic, const QRectF& beside, bool offscreen) {
    show(SilentMic::words(mic), beside, offscreen);
}

void MicWarningChip::show(const std::string& words, const QRectF& beside, bool offscreen) {
    // Bumping the generation makes earlier fade-outs and delayed dismissals leave the new panel
    // alone.
    ++generation_;
    if (panel_) panel_->hide();
    auto* view = new MicWarningView(words);
    std::weak_ptr<bool> alive = alive_;
    // Captures `this` but checks the weak alive flag first, because the view can outlive the chip
    // while deleteLater is pending.
    view->onSwitch = [this, alive](ChipButton* button) {
        if (alive.expired()) return;
        QMenu* menu = makeMicMenu();
        menu->popup(button->mapToGlobal(QPoint(0, 0)));
    };
    view->onDismiss = [this, alive] {
        if (!alive.expired()) dismiss(true);
    };
    // A tool window with no frame, kept on top and taking no focus, so showing it never pulls
    // focus away.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    view->setParent(panel);
    const QSizeF size = view->preferredSize();
    panel->resize(int(std::ceil(size.width())), int(MicWarningView::chipHeight));
    view->resize(panel->size());
    // The previous panel, already hidden, is deleted later rather than at once, since this may run
    // from one of its own callbacks.
    if (panel_) panel_->deleteLater();
    panel_ = panel;
    view_ = view;
    // An offscreen chip is moved far outside the screens and faded to 0, so it exists and lays out
    // but stays invisible.
    if (offscreen) {
        panel->move(-30000, -30000);
    } else {
        QScreen* screen = nullptr;
        // Uses the first screen whose geometry intersects `beside`, else the primary screen; with
        // no screen at all, placement gets an empty rectangle.
        for (QScreen* s : QGuiApplication::screens())
            if (QRectF(s->geometry()).intersects(beside)) {
                screen = s;
                break;
            }
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF();
        panel->move(placement(beside, visible, panel->width()).toPoint());
    }
    showing_ = true;
    // Shown at opacity 0 so that the fade starts from fully transparent.
    panel->setWindowOpacity(0);
    panel->show();
    fade(panel, offscreen ? 0 : 1, 0.16, generation_, false);
}

void MicWarningChip::track(platform::RunLoop::TimerId id) {
    auto& loop = platform::RunLoop::main();
    // Drops ids that are no longer scheduled before adding the new one, so the list holds only
    // live timers.
    std::erase_if(timers_, [&](platform::RunLoop::TimerId t) { return !loop.isScheduled(t); });
    timers_.push_back(id);
}

void MicWarningChip::fade(QWidget* panel, double to, double seconds, uint64_t generation, bool orderOutAtEnd) {
    QPointer<QWidget> target(panel);
    const double from = panel->windowOpacity();
    const double start = platform::Clock::monotonic();
    std::weak_ptr<bool> alive = alive_;
    // The id lives in a shared_ptr written after addTimer returns, so the callback, which copies
    // the pointer, can cancel its own timer.
    auto timer = std::make_shared<platform::RunLoop::TimerId>(0);
    *timer = platform::RunLoop::main().addTimer(1.0 / 60.0, true, [=, this] {
        // Linear in time, capped at 1: fading 0 to 1 over 0.16 s gives opacity 0.5 at 0.08 s.
        const double t = std::min(1.0, (platform::Clock::monotonic() - start) / seconds);
        if (!target || alive.expired()) {
            platform::RunLoop::main().cancel(*timer);
            return;
        }
        target->setWindowOpacity(from + (to - from) * t);
        if (t >= 1.0) {
            platform::RunLoop::main().cancel(*timer);
            // Only the dismissal that started this fade may order its panel out.
            if (orderOutAtEnd && generation_ == generation) target->hide();
        }
    });
    track(*timer);
}

void MicWarningChip::dismiss(bool animated) {
    // Repeated calls are no-ops once the chip is not showing.
    if (!showing_) return;
    showing_ = false;
    // The bump stops any pending dismiss(after) poll and marks which fade may hide the panel.
    ++generation_;
    if (!panel_) return;
    if (!animated) {
        panel_->hide();
        return;
    }
    // Only this fade is passed orderOutAtEnd, with the current generation; a show() before it ends
    // keeps it from hiding.
    fade(panel_, 0, 0.22, generation_, true);
}

void MicWarningChip::dismiss(double after) {
    if (!showing_) return;
    // The poll ends as soon as the chip is shown again or dismissed, since either changes the
    // generation or showing_.
    const uint64_t gen = generation_;
    const double started = platform::Clock::monotonic();
    std::weak_ptr<bool> alive = alive_;
    auto timer = std::make_shared<platform::RunLoop::TimerId>(0);
    *timer = platform::RunLoop::main().addTimer(0.25, true, [=, this] {
        if (alive.expired() || generation_ != gen || !showing_ || !panel_) {
            platform::RunLoop::main().cancel(*timer);
            return;
        }
        const double elapsed = platform::Clock::monotonic() - started;
        // Polls every 0.25 s. Nothing happens before `after` seconds have passed.
        if (elapsed < after) return;
        const bool pointerOn = panel_->frameGeometry().contains(QCursor::pos());
        // After the wait, the chip goes once the pointer is off it. A hovering pointer holds it
        // open for at most 30 s.
        if (!pointerOn || elapsed > 30) {
            platform::RunLoop::main().cancel(*timer);
            dismiss(true);
        }
    });
    track(*timer);
}

// The check mark follows the saved UID, with "Automatic" checked when none is saved. Choosing an
// item saves the name and UID, or clears both, records a usage event, and turns the chip into a
// confirmation that dismisses itself 4 s later.
QMenu* MicWarningChip::makeMicMenu() {
    auto* menu = new QMenu();
    // The menu deletes itself on close, so each Switch mic click builds a fresh one with the
    // current inputs.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto chosen = Prefs::micChoiceUID();
    std::weak_ptr<bool> alive = alive_;
    auto confirmWith = [this, alive](const std::string& line) {
        if (alive.expired() || !view_ || !panel_) return;
        view_->confirm(line);
        // confirm only shrinks the view, so the panel is resized to the new width and the view is
        // fitted back to it.
        panel_->resize(int(std::ceil(view_->preferredSize().width())), int(MicWarningView::chipHeight));
        view_->resize(panel_->size());
        dismiss(4.0);
    };
    // The virtual device is listed only while it is live, the same condition decide applies to a
    // picked UID.
    const bool corvinetLive = MicRoute::corvinetDevice().has_value();
    for (const auto& input : MicRoute::inputs()) {
        if (input.uid == MicRoute::corvinetUID && !corvinetLive) continue;
        QAction* item = menu->addAction(QString::fromStdString(input.name));
        item->setCheckable(true);
        item->setChecked(chosen && *chosen == input.uid);
        QObject::connect(item, &QAction::triggered, [input, confirmWith] {
            Prefs::setMicChoiceName(input.name);
            Prefs::setMicChoiceUID(input.uid);
            AudioUsage::record("mic.silent.switched");
            confirmWith("From now on: " + MicRoute::bareName(input.name) + ". Change it in Settings, Microphone.");
        });
    }
    menu->addSeparator();
    QAction* automatic = menu->addAction("Automatic");
    automatic->setCheckable(true);
    automatic->setChecked(!chosen);
    QObject::connect(automatic, &QAction::triggered, [confirmWith] {
        Prefs::setMicChoiceName(std::nullopt);
        Prefs::setMicChoiceUID(std::nullopt);
        AudioUsage::record("mic.silent.switched");
        confirmWith("Next dictation: automatic mic");
    });
    return menu;
}

namespace {

// The layout rules of one view at its current size; each failure is appended with `prefix`.
void checkLayout(MicWarningView& v, const std::string& prefix, std::vector<std::string>& out) {
    // Bounds are taken from the widget's own size. The switch rules apply only while it is
    // visible; the cross must always fit and be 44 or more on each side.
    const QRectF bounds(0, 0, v.width(), v.height());
    const QRectF words = v.wordsFrame();
    const QRectF sw = v.switchButton()->geometry();
    const QRectF cl = v.closeButton()->geometry();
    auto inside = [&](const QRectF& r) {
        return r.left() >= bounds.left() && r.top() >= bounds.top() && r.right() <= bounds.right() &&
               r.bottom() <= bounds.bottom();
    };
    if (!inside(words)) out.push_back(prefix + "the words run out of the chip");
    if (!v.switchButton()->isHidden()) {
        if (!inside(sw)) out.push_back(prefix + "Switch mic runs out of the chip");
        if (words.right() > sw.left()) out.push_back(prefix + "the words run under Switch mic");
        if (sw.right() > cl.left()) out.push_back(prefix + "Switch mic runs under the \u2715");
        if (sw.width() < 44 || sw.height() < 44) out.push_back(prefix + "Switch mic is under 44 points");
    }
    if (!inside(cl)) out.push_back(prefix + "the \u2715 runs out of the chip");
    if (cl.width() < 44 || cl.height() < 44) out.push_back(prefix + "the \u2715 is under 44 points");
}

}  // namespace

// Lays out the chip for no name, two ordinary names and a long one, and checks the fit and a width
// ceiling. The confirmed line is checked for one name. A 120-wide chip must fail the check, which
// shows that the checker catches overflow.
bool MicWarningChip::layoutSelftest() {
    std::vector<std::string> failures;
    const std::vector<std::optional<std::string>> names{std::nullopt, std::string("MacBook Pro Microphone"),
                                                        std::string("DJI Mic 3 TX-Zidor"),
                                                        std::string("A Very Long Studio Interface Name USB Audio")};
    for (const auto& n : names) {
        MicWarningView v(SilentMic::words(n));
        // A height of 44 matches the 44-point button rule that checkLayout enforces.
        v.resize(int(std::ceil(v.preferredSize().width())), 44);
        v.layoutButtons();
        const std::string label = n ? *n : std::string("no name");
        checkLayout(v, label + ": ", failures);
        if (v.width() > 460) failures.push_back(label + ": the chip is " + std::to_string(v.width()) + "pt wide");
        if (n && *n == "DJI Mic 3 TX-Zidor") {
            v.confirm("From now on: DJI Mic 3 TX-Zidor. Change it in Settings, Microphone.");
            checkLayout(v, "confirmed: ", failures);
            // The confirmation has its own ceiling, since its line is longer than the warning.
            if (v.width() > 560) failures.push_back("confirmed: the chip is " + std::to_string(v.width()) + "pt wide");
        }
    }
    {
        MicWarningView squeezed(SilentMic::words(std::string("DJI Mic 3 TX-Zidor")));
        squeezed.resize(120, 44);
        squeezed.layoutButtons();
        std::vector<std::string> caught;
        checkLayout(squeezed, "", caught);
        // The squeezed chip must report at least one failure; an empty list means checkLayout
        // missed an overflow.
        if (caught.empty()) failures.push_back("decoy: a chip squeezed to 120pt passed the layout check");
    }
    for (const auto& f : failures) std::cout << "FAIL mic-warning: " << f << std::endl;
    if (failures.empty())
        std::cout << "PASS mic-warning: words, Switch mic and \u2715 fit the capsule for four mic names, both targets "
                     "44pt or more; a squeezed chip is caught"
                  << std::endl;
    return failures.empty();
}

}  // namespace murmelo
