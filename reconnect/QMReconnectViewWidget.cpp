/*
 * Lays out and draws the reconnect window from QMReconnectView's content with QPainter, and
 * answers clicks on its buttons. paint does both jobs: with a null painter it only measures, and
 * geometry uses that pass for the widget's fixed height and for hit-testing, so clicks use the
 * same boxes as drawing. render makes an offscreen image, where native buttons become the
 * renderer's placeholder unless drawnButtons is set. The two button renderers make single-button
 * images the same way. The widget observes the model, repaints on each published change and
 * removes its observer when destroyed.
 */
#include "reconnect/QMReconnectViewWidget.h"

#include "reconnect/QMReconnectContrast.h"
#include "platform/OffscreenRenderer.h"
#include "platform/Symbols.h"
#include "platform/System.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include <algorithm>

namespace murmelo {

using platform::Color;
using V = QMReconnectView;

namespace {
// A colour with no sRGB value for the appearance becomes fully transparent; opacity multiplies its
// alpha.
QColor qc(const Color& c, bool dark, double opacity = 1) {
    const auto rgb = c.srgb(dark);
    if (!rgb) return QColor(0, 0, 0, 0);
    return QColor::fromRgbF(float(rgb->r), float(rgb->g), float(rgb->b), float(rgb->a * opacity));
}
// Starts from a default QFont, so only the size and weight are set.
QFont sized(double size, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}
// Layout constants: the side margin, the vertical padding of a row, the icon tile's size, and the
// height and horizontal padding of buttons.
constexpr double side = 24, rowPad = 14, tile = 36, buttonHeight = 28, buttonPad = 14;

// The title's width at 13 points, raised to minWidth, plus padding on both sides: a 40-point title
// with minWidth 64 gives 64 + 28 = 92.
double buttonWidth(const std::string& title, double minWidth) {
    const QFontMetricsF fm(sized(13));
    return std::max(fm.horizontalAdvance(QString::fromStdString(title)), minWidth) + 2 * buttonPad;
}

// The text as it fits in two wrapped lines of `width`, cut short with "…" when it needs more.
QString twoLines(const QFontMetricsF& fm, const QString& text, double width) {
    // Counts lines as the wrapped height divided by the line spacing, which can be fractional.
    const auto lines = [&](const QString& t) {
        return fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, t).height() / fm.lineSpacing();
    };
    // The limit of 2.5 lets two full lines through and stops at three.
    if (lines(text) <= 2.5) return text;
    // Binary search for the longest prefix that still fits with the ellipsis; low is taken as
    // fitting from the start, so the worst case is the ellipsis alone.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        // Rounding the midpoint up lets low = n always make progress, so the loop ends.
        const qsizetype n = (low + high + 1) / 2;
        if (lines(text.left(n).trimmed() + QChar(0x2026)) <= 2.5) low = n;
        else high = n - 1;
    }
    // Trimming drops the spaces before the ellipsis.
    return text.left(low).trimmed() + QChar(0x2026);
}

void drawnButton(QPainter* p, const QRectF& r, const std::string& title, const QColor& fill, const QColor& label) {
    // A null painter draws nothing, which keeps measuring passes harmless.
    if (!p) return;
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p->fillPath(path, fill);
    p->setPen(label);
    p->setFont(sized(13));
    p->drawText(r, Qt::AlignCenter, QString::fromStdString(title));
}
}  // namespace

// model_ is a reference, so the model must outlive this widget, whose destructor calls into it.
QMReconnectViewWidget::QMReconnectViewWidget(QMReconnectModel& model, QMReconnectView::Accent accent,
                                             std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), model_(model), accent_(std::move(accent)), onDone_(std::move(onDone)) {
    // The observer only schedules a repaint; the content is rebuilt in paintEvent.
    observer_ = model_.observe([this] { update(); });
    const bool dark = platform::System::darkAppearance();
    // The size comes from one measuring pass in the appearance current at construction and is not
    // recomputed later.
    setFixedSize(int(V::width), int(geometry(dark).height));
}

QMReconnectViewWidget::~QMReconnectViewWidget() { model_.removeObserver(observer_); }

// A measuring pass; offscreen affects only drawing, so the geometry is the same either way.
QMReconnectViewWidget::Geometry QMReconnectViewWidget::geometry(bool dark) const { return paint(nullptr, dark, true); }

QMReconnectViewWidget::Geometry QMReconnectViewWidget::paint(QPainter* p, bool dark, bool offscreen) const {
    // The content is rebuilt on every pass, so measuring and drawing see the same model state.
    const auto content = V::content(model_, accent_, dark, drawnButtons);
    // A native button: on screen the system draws it, offscreen the renderer leaves its placeholder.
    const auto button = [&](const QRectF& box, const std::string& title, const QColor& drawnFill, const QColor& drawnLabel,
                            bool tinted) {
        if (!p) return;
        // drawnButtons draws every button; on screen a tinted button is drawn too. Otherwise an
        // offscreen pass leaves the placeholder, and the screen gets the style's native push
        // button.
        if (drawnButtons || (tinted && !offscreen)) {
            drawnButton(p, box, title, drawnFill, drawnLabel);
        } else if (offscreen) {
            platform::OffscreenRenderer::drawPlaceholder(*p, box);
        } else {
            QStyleOptionButton option;
            option.rect = box.toAlignedRect();
            option.text = QString::fromStdString(title);
            option.state = QStyle::State_Enabled | QStyle::State_Raised;
            style()->drawControl(QStyle::CE_PushButton, &option, p, this);
        }
    };
    const Color accent = accent_ ? accent_(dark) : Color::controlAccent();
    const QColor text = qc(Color::label(), dark), grey = qc(V::secondaryGrey(dark), dark);
    Geometry g;
    // y is the running top edge; each block advances it whether or not a painter is given.
    double y = 32;
    // The move: the earlier Mac, an arrow, this Mac with a sparkle.
    if (p) {
        // The group is 64 + 18 + 26 + 18 + 64 = 190 wide, so at width 540 it starts at 270 − 95 =
        // 175; the second laptop sits 126 (64 + 18 + 26 + 18) further right.
        const double x0 = V::width / 2 - (64 + 18 + 26 + 18 + 64) / 2;
        platform::Symbols::draw(*p, "laptopcomputer", QRectF(x0, y, 64, 64), grey, 1.5);
        platform::Symbols::draw(*p, "arrow.right", QRectF(x0 + 82, y + 19, 26, 26), qc(accent, dark), 2.5);
        platform::Symbols::draw(*p, "laptopcomputer", QRectF(x0 + 126, y, 64, 64), qc(accent, dark), 1.5);
        // The sparkle straddles the top right corner of the second laptop: 66 points right of its
        // left edge and 12 above its top.
        platform::Symbols::draw(*p, "sparkle", QRectF(x0 + 126 + 64 - 8 + 10, y - 8 - 4, 16, 16),
                                qc(V::sparkleGold(), dark), 2);
    }
    y += 64 + 20;
    const QFontMetricsF titleMetrics(sized(30, QFont::DemiBold));
    if (p) {
        p->setPen(text);
        p->setFont(sized(30, QFont::DemiBold));
        p->drawText(QRectF(0, y, V::width, titleMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                    QString::fromStdString(content.title));
    }
    y += titleMetrics.height() + 10;
    const QRectF sentenceBox(40, y, V::width - 80, 1000);
    const QFontMetricsF sentenceMetrics(sized(14));
    const QRectF sentenceUsed = sentenceMetrics.boundingRect(sentenceBox, Qt::AlignHCenter | Qt::TextWordWrap,
                                                             QString::fromStdString(content.sentence));
    if (p) {
        p->setPen(grey);
        p->setFont(sized(14));
        p->drawText(sentenceBox, Qt::AlignHCenter | Qt::TextWordWrap, QString::fromStdString(content.sentence));
    }
    // The measured height of the wrapped sentence is used, not the 1000-point box it was laid out
    // in.
    y += sentenceUsed.height() + 24;
    const QFontMetricsF headerMetrics(sized(11, QFont::DemiBold));
    for (const auto& section : content.sections) {
        y += section.spaceAbove;
        // An empty header takes no space at all.
        if (!section.header.empty()) {
            if (p) {
                QFont f = sized(11, QFont::DemiBold);
                f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
                p->setFont(f);
                p->setPen(grey);
                p->drawText(QRectF(side, y, V::width - 2 * side, headerMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                            QString::fromStdString(section.header));
            }
            y += headerMetrics.height() + 4;
        }
        for (const auto& row : section.rows) {
            // The text takes what the trailing element leaves; the second line wraps to at most two.
            const double trailingWidth = row.trailing == V::Trailing::button ? buttonWidth(row.buttonTitle, 0)
                                         : row.trailing == V::Trailing::connected ? 20
                                                                                  : 24;
            // textX is 24 + 36 + 14 = 74; beside a connected mark (20) the text gets 540 − 24 − 20
            // − 12 − 74 = 410 points.
            const double textX = side + tile + 14, textWidth = V::width - side - trailingWidth - 12 - textX;
            const QFontMetricsF titleFm(sized(15, QFont::Medium)), subFm(sized(12));
            const QString subtitle = twoLines(subFm, QString::fromStdString(row.subtitle), textWidth);
            const double subHeight =
                subFm.boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, subtitle).height();
            const double block = titleFm.height() + 2 + subHeight;
            // A row is never shorter than its icon tile.
            const double inner = std::max(tile, block);
            // The tile, the text block and the trailing element are all centred vertically on mid.
            const double mid = y + rowPad + inner / 2;
            const QRectF tileBox(side, mid - tile / 2, tile, tile);
            if (p) {
                QPainterPath path;
                path.addRoundedRect(tileBox, 9, 9);
                p->fillPath(path, qc(Color::label(), dark, dark ? 0.08 : 0.05));
                platform::Symbols::draw(*p, row.systemImage, tileBox.adjusted(8, 8, -8, -8), qc(accent, dark), 1.8);
            }
            // The trailing element, right-aligned.
            QRectF trailingBox;
            if (row.trailing == V::Trailing::button) {
                const double w = buttonWidth(row.buttonTitle, 0);
                trailingBox = QRectF(V::width - side - w, mid - buttonHeight / 2, w, buttonHeight);
                // Fix buttons are recorded in the measuring pass too, which is what
                // mousePressEvent hit-tests.
                g.fixButtons.push_back({row.id, trailingBox});
                // Fix buttons are never tinted, so on screen they are native unless drawnButtons
                // is set.
                button(trailingBox, row.buttonTitle, qc(V::drawnFixFill(dark), dark), text, false);
            } else if (row.trailing == V::Trailing::connected) {
                trailingBox = QRectF(V::width - side - 20, mid - 10, 20, 20);
                if (p) {
                    p->setPen(Qt::NoPen);
                    p->setBrush(qc(V::connectedGreen(), dark));
                    p->drawEllipse(trailingBox);
                    p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    const QPointF c = trailingBox.center();
                    // A white tick drawn inside the green circle, around its centre.
                    p->drawPolyline(QVector<QPointF>{c + QPointF(-4.5, 0), c + QPointF(-1.5, 3.5), c + QPointF(4.5, -3.5)});
                }
            } else {
                trailingBox = QRectF(V::width - side - 24, mid - 8, 24, 16);
                if (p) {
                    p->setPen(QPen(grey, 2, Qt::SolidLine, Qt::RoundCap));
                    p->setBrush(Qt::NoBrush);
                    // Angles are in sixteenths of a degree: a three-quarter arc starting at 90
                    // degrees, drawn static.
                    p->drawArc(QRectF(trailingBox.center().x() - 7, mid - 7, 14, 14), 90 * 16, 270 * 16);
                }
            }
            g.trailing.push_back({row.id, trailingBox});
            if (p) {
                p->setPen(text);
                p->setFont(sized(15, QFont::Medium));
                p->drawText(QRectF(textX, mid - block / 2, textWidth, titleFm.height()), Qt::AlignLeft | Qt::AlignTop,
                            titleFm.elidedText(QString::fromStdString(row.title), Qt::ElideRight, textWidth));
                p->setPen(grey);
                p->setFont(sized(12));
                p->drawText(QRectF(textX, mid - block / 2 + titleFm.height() + 2, textWidth, subHeight),
                            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle);
            }
            y += rowPad + inner + rowPad;
            // The divider lies on the row's bottom edge, inset from the left by dividerInset
            // beyond the side margin.
            if (row.dividerAfter && p) {
                p->setPen(QPen(qc(Color::label(), dark, 0.12), 0.5));
                p->drawLine(QPointF(side + V::dividerInset, y), QPointF(V::width - side, y));
            }
        }
    }
    y += 24;
    // With minWidth 64, Done is at least 92 points wide.
    const double doneWidth = buttonWidth("Done", content.done.minWidth);
    g.done = QRectF(V::width - side - doneWidth, y, doneWidth, buttonHeight);
    button(g.done, "Done", qc(content.done.fill, dark), qc(content.done.label, dark),
           content.done.rendering == V::DoneRendering::prominent);
    y += buttonHeight + 20;
    // The total height, which the constructor and render use for sizing.
    g.height = y;
    return g;
}

QImage QMReconnectViewWidget::render(bool dark, double scale) const {
    const Geometry g = geometry(dark);
    // The size is in device pixels, truncated to whole pixels; the device pixel ratio lets
    // painting use points.
    QImage image(int(V::width * scale), int(g.height * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // The light background here is 0.98, while the window's own light background is 0.925.
    image.fill(qc(Color::white(dark ? 0.16 : 0.98), dark));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // An offscreen pass, so native buttons become the placeholder.
    paint(&p, dark, true);
    p.end();
    return image;
}

QImage QMReconnectViewWidget::renderDrawnButton(const std::string& title, const Color& fill, const Color& label,
                                                double minWidth, double margin, double scale) {
    // The same width rule as the window's buttons, so the single-button images match them.
    const double w = buttonWidth(title, minWidth);
    QImage image(int((w + 2 * margin) * scale), int((buttonHeight + 2 * margin) * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Colours are resolved for the light appearance, matching the white background.
    drawnButton(&p, QRectF(margin, margin, w, buttonHeight), title, qc(fill, false), qc(label, false));
    p.end();
    return image;
}

QImage QMReconnectViewWidget::renderNativeButton(const std::string& title, double minWidth, double margin, double scale) {
    const double w = buttonWidth(title, minWidth);
    QImage image(int((w + 2 * margin) * scale), int((buttonHeight + 2 * margin) * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    // Only the placeholder is drawn; the title affects just the width.
    platform::OffscreenRenderer::drawPlaceholder(p, QRectF(margin, margin, w, buttonHeight));
    p.end();
    return image;
}

void QMReconnectViewWidget::paintEvent(QPaintEvent*) {
    // The appearance is read on each paint, so a change of appearance recolours the window without
    // a new layout.
    const bool dark = platform::System::darkAppearance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), qc(Color::white(dark ? 0.16 : 0.925), dark));
    paint(&p, dark, false);
}

void QMReconnectViewWidget::mousePressEvent(QMouseEvent* e) {
    // The boxes are recomputed for each press in the current appearance, so they match what was
    // last painted.
    const Geometry g = geometry(platform::System::darkAppearance());
    const QPointF at = e->position();
    // The first fix button under the point wins, and it runs the first item with that id.
    for (const auto& [id, box] : g.fixButtons) {
        if (!box.contains(at)) continue;
        for (const auto& item : model_.items())
            if (item.id == id) {
                model_.run(item);
                // Returning here keeps a fix click from also counting as Done.
                return;
            }
    }
    // Done fires only when no fix button was hit and a callback was given.
    if (g.done.contains(at) && onDone_) onDone_();
}

}  // namespace murmelo
