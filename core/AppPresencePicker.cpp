/*
 * Draws and drives a two-segment picker for the same presence choice, with a heading, a rounded
 * track and an optional wrapped caption. layout() turns a width into rectangles, and both painting
 * and hit-testing use it. draw() serves on-screen painting and the off-screen render(). The widget
 * keeps no copy of the choice: it reads AppPresence each time, changes it through set(), and
 * repaints through an observer registered in the constructor.
 */
#include "core/AppPresencePicker.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/AppPresence.h"
#include "core/PresenceContrast.h"

namespace murmelo {
namespace {

constexpr double kGap = 8, kPad = 3, kSegmentGap = 2, kSegmentPadV = 6;

// A default font changed only in size and in weight (semibold or normal).
QFont systemFont(double points, bool semibold) {
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return f;
}

}  // namespace

// The observer closure captures this, which is why the destructor must stop observing.
AppPresencePicker::AppPresencePicker(Style style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(style_.label);
    observer_ = AppPresence::shared().observe([this] { update(); });
}

AppPresencePicker::AppPresencePicker() : AppPresencePicker(Style{}) {}

AppPresencePicker::~AppPresencePicker() { AppPresence::shared().stopObserving(observer_); }

QString AppPresencePicker::caption() const {
    const QString name = QString::fromStdString(AppPresence::shared().appName);
    if (AppPresence::shared().choice() == PresenceChoice::menuBar)
        return name + " lives in the menu bar. It shows in the Dock and Command-Tab while one of its windows is open.";
    return name + " stays in the Dock and Command-Tab all the time, with no menu-bar item.";
}

QColor AppPresencePicker::selectedTextColor() const {
    return style_.selectedLabel ? *style_.selectedLabel : PresenceContrast::labelOn(style_.accent);
}

bool AppPresencePicker::isSelected(int segment) const {
    return rawValue(AppPresence::shared().choice()) == segment;
}

// Wraps in both directions. With two choices, current 0 and by -1 gives ((−1 % 2) + 2) % 2 = 1.
void AppPresencePicker::step(int by) {
    const int n = static_cast<int>(kPresenceChoices.size());
    const int current = rawValue(AppPresence::shared().choice());
    const int next = ((current + by) % n + n) % n;
    AppPresence::shared().set(kPresenceChoices[static_cast<size_t>(next)]);
}

// The 10000-point height only stops the wrapped text from being clipped while it is measured.
double AppPresencePicker::captionHeight(double width) const {
    QFontMetricsF fm(systemFont(11, false));
    return fm.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, caption()).height();
}

// Stacks heading, an 8-point gap, the track and the caption. When the caption is hidden, it has
// zero height at the track's bottom, so caption.bottom() is always the total height.
AppPresencePicker::Layout AppPresencePicker::layout(double width) const {
    Layout l;
    QFontMetricsF heading(systemFont(13, true));
    l.heading = QRectF(0, 0, width, heading.height());
    QFontMetricsF seg(systemFont(12, true));
    const double segHeight = seg.height() + 2 * kSegmentPadV;
    l.track = QRectF(0, l.heading.bottom() + kGap, width, segHeight + 2 * kPad);
    // For width 320, each segment is (320 − 6 − 2) / 2 = 156 wide, and the second one starts at 3
    // + 158 = 161.
    const double segWidth = (width - 2 * kPad - kSegmentGap) / 2;
    for (int i = 0; i < 2; ++i)
        l.segments[i] = QRectF(kPad + i * (segWidth + kSegmentGap), l.track.top() + kPad, segWidth, segHeight);
    l.caption = style_.showsCaption ? QRectF(0, l.track.bottom() + kGap, width, captionHeight(width))
                                    : QRectF(0, l.track.bottom(), width, 0);
    return l;
}

void AppPresencePicker::draw(QPainter& p, double width) const {
    const Layout l = layout(width);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    p.setFont(systemFont(13, true));
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.85f));
    p.drawText(l.heading, Qt::AlignLeft | Qt::AlignVCenter, style_.label);

    QPainterPath track;
    track.addRoundedRect(l.track, 9, 9);
    p.fillPath(track, style_.ground);

    // Assumes kPresenceChoices has at least two entries, because indexes 0 and 1 are read
    // directly.
    for (int i = 0; i < 2; ++i) {
        const bool selected = isSelected(i);
        if (selected) {
            QPainterPath seg;
            seg.addRoundedRect(l.segments[i], 7, 7);
            p.fillPath(seg, style_.accent);
        }
        p.setFont(systemFont(12, selected));
        p.setPen(selected ? selectedTextColor() : QColor::fromRgbF(0, 0, 0, 0.85f));
        p.drawText(l.segments[i], Qt::AlignCenter | Qt::TextSingleLine,
                   QString::fromStdString(title(kPresenceChoices[static_cast<size_t>(i)])));
    }

    if (style_.showsCaption) {
        p.setFont(systemFont(11, false));
        p.setPen(style_.captionColor);
        p.drawText(l.caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption());
    }
}

// The painter is scaled, so drawing stays in points. At width 320 and scale 2, the image is 640
// pixels wide, with its height rounded up.
QImage AppPresencePicker::render(double width, double scale) const {
    const Layout l = layout(width);
    const double height = l.caption.bottom();
    QImage image(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    draw(p, width);
    return image;
}

void AppPresencePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, width());
}

// Only a press inside a segment changes the choice; presses elsewhere, including the caption, are
// ignored.
void AppPresencePicker::mousePressEvent(QMouseEvent* e) {
    const Layout l = layout(width());
    for (int i = 0; i < 2; ++i)
        if (l.segments[i].contains(e->position())) AppPresence::shared().set(kPresenceChoices[static_cast<size_t>(i)]);
}

void AppPresencePicker::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Left) {
        step(-1);
        e->accept();
    } else if (e->key() == Qt::Key_Right) {
        step(+1);
        e->accept();
    } else {
        QWidget::keyPressEvent(e);
    }
}

// The hint uses a fixed 320-point width, so its height includes the caption wrapped at that width.
QSize AppPresencePicker::sizeHint() const {
    const Layout l = layout(320);
    return QSize(320, static_cast<int>(std::ceil(l.caption.bottom())));
}

}  // namespace murmelo
