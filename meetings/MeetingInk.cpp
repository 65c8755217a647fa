/*
 * Builds the meeting window's drawn widgets from brand colours and fonts. Every paint asks
 * MeetingView::darkFor for the widget's dark flag and turns its role function into a QColor. The
 * label copies that colour into its palette and lets QLabel draw. The symbol pulses from a 30 Hz
 * main-loop timer, with its phase read from the monotonic clock. The chip lays out a symbol and a
 * label inside a painted capsule. The buttons size themselves to their text.
 */
#include "meetings/MeetingInk.h"

#include "meetings/MeetingView.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace murmelo {

// Qt reads each channel as a fraction from 0 to 1.
QColor meetingColor(const BrandColor& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

QFont meetingFont(double size, QFont::Weight weight, bool serif) {
    QFont f(serif ? "DejaVu Serif" : "DejaVu Sans");
    // The size is used as a pixel size, rounded to the nearest integer and never below 1: 13.4
    // gives 13, and 0.3 gives 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    return f;
}

// ---- label ----

MeetingInkLabel::MeetingInkLabel(const std::string& text, double size, QFont::Weight weight, MeetingRole role,
                                 QWidget* parent)
    : QLabel(QString::fromStdString(text), parent), role_(std::move(role)) {
    setFont(meetingFont(size, weight));
    // Plain text, so markup characters in user text are shown as typed.
    setTextFormat(Qt::PlainText);
}

// Recomputed on every call from the role and the current dark flag.
QColor MeetingInkLabel::ink() const { return meetingColor(role_(MeetingView::darkFor(this))); }

void MeetingInkLabel::paintEvent(QPaintEvent* e) {
    const QColor c = ink();
    // setPalette schedules another repaint, so it is called only when the colour has changed;
    // otherwise each paint would queue the next one.
    if (palette().color(QPalette::WindowText) != c) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        setPalette(p);
    }
    QLabel::paintEvent(e);
}

// ---- symbol ----

MeetingSymbol::MeetingSymbol(std::string name, double size, bool semibold, MeetingRole role, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), semibold_(semibold), role_(std::move(role)) {
    // Square and fixed: size 13 gives ceil(15.6), a 16 by 16 widget.
    setFixedSize(sizeHint());
}

// Cancels the main-loop timer before the widget goes.
MeetingSymbol::~MeetingSymbol() { setPulsing(false); }

QSize MeetingSymbol::sizeHint() const {
    const int side = int(std::ceil(size_ * 1.2));
    return {side, side};
}

void MeetingSymbol::setPulsing(bool on) {
    // Repeated calls with the same state do nothing, so turning pulsing on twice never adds a
    // second timer.
    if (on == pulsing()) return;
    if (!on) {
        platform::RunLoop::main().cancel(*timer_);
        timer_.reset();
        update();
        return;
    }
    // The phase starts at zero, so a pulse begins at full opacity.
    pulseStart_ = platform::Clock::monotonic();
    // Only the pulse moves on its own: a repaint every frame while it runs, the phase read from the clock.
    QPointer<MeetingSymbol> self(this);
    // QPointer turns the callback into a no-op if the widget is destroyed between ticks.
    timer_ = platform::RunLoop::main().addTimer(1.0 / 30, true, [self] {
        if (self) self->update();
    });
}

double MeetingSymbol::opacity() const {
    if (!pulsing()) return 1;
    const double t = platform::Clock::monotonic() - pulseStart_;
    // The cosine swings between -1 and 1 once per second: t = 0 gives 1, and t = 0.5 gives 0.35.
    return 0.675 + 0.325 * std::cos(2 * M_PI * t);
}

void MeetingSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    platform::Symbols::draw(p, name_, QRectF(rect()), size_, meetingColor(role_(MeetingView::darkFor(this))), semibold_);
}

// ---- chip ----

MeetingChip::MeetingChip(const std::string& symbol, const std::string& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // Padding of 12 on each side and 6 above and below, with 6 between the symbol and the text.
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(new MeetingSymbol(symbol, 13, true, Brand::inkMuted), 0, Qt::AlignVCenter);
    label_ = new MeetingInkLabel(text, 13, QFont::Medium, Brand::inkMuted);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    // The chip keeps the size its layout asks for.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MeetingChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pt line drawn inside the capsule's bounds.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(meetingColor(Brand::line(MeetingView::darkFor(this))), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// ---- buttons ----

MeetingButton::MeetingButton(Kind kind, const std::string& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
    setText(QString::fromStdString(title));
    setFont(meetingFont(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // An empty action makes the click do nothing.
    QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MeetingButton::sizeHint() const {
    const QFontMetricsF m(font());
    const double w = m.horizontalAdvance(text()), h = m.height();
    // A link is exactly its text's size. A pill adds 36 to the width and 18 to the height: text 60
    // wide and 17 tall gives 96 by 35.
    if (kind_ == Kind::link) return {int(std::ceil(w)), int(std::ceil(h))};
    return {int(std::ceil(w + 36)), int(std::ceil(h + 18))};
}

void MeetingButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = MeetingView::darkFor(this);
    const QRectF r(rect());
    // The pill first fills an accent capsule, then switches the pen to on-accent for the text.
    if (kind_ == Kind::pill) {
        p.setPen(Qt::NoPen);
        p.setBrush(meetingColor(Brand::accent(dark)));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(meetingColor(Brand::onAccent(dark)));
    } else {
        p.setPen(meetingColor(Brand::accent(dark)));
    }
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
}

// ---- painted ----

MeetingPainted::MeetingPainted(Paint paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {}

void MeetingPainted::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(rect()), MeetingView::darkFor(this));
}

}  // namespace murmelo
