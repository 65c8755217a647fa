/*
 * Draws one checklist row and keeps its one trailing control in step with the row's state.
 * setState records the previous state and the change time, rebuilds the controls and repaints.
 * Each paint reads the spring's progress since that change and posts another repaint about 1/60 s
 * later until progress reaches 1, cross-fading the card against the in-settings placeholder.
 * Resizes and shows re-measure the text column and report through ChecklistRow::fitCheck whether
 * it fits. The card is painted into a layer so its shadow can be cast from the card plus the
 * trailing button.
 */
#include "permscreens/ChecklistRowWidget.h"

#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistInk.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SoftShadow.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace Ink = QMChecklistInk;

namespace {
QFont titleFont() { return Ink::font(14, QFont::DemiBold); }
QFont benefitFont() { return Ink::font(12); }
// Measures word-wrapped text against an effectively unbounded height, with the width floored at 1
// so a row with no width still measures.
double wrappedHeight(const QFont& f, const std::string& text, double width) {
    const QFontMetricsF m(f);
    return m.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e7), Qt::TextWordWrap, QString::fromStdString(text)).height();
}
}  // namespace

// previous_ starts equal to the state. A row first shown in settings therefore paints no card, and
// any other row paints the card fully opaque from its first frame.
ChecklistRowWidget::ChecklistRowWidget(QMResolvedBrand brand, QMChecklistItem item, ChecklistRowState state,
                                       std::function<void()> act, QMSpring spring, QWidget* parent)
    : QWidget(parent),
      brand_(std::move(brand)),
      item_(std::move(item)),
      state_(state),
      previous_(state),
      act_(std::move(act)),
      spring_(spring) {
    // The height comes from the benefit alone, so later width changes never resize the row; a
    // benefit that stops fitting is only reported by fitCheck.
    setFixedHeight(int(std::ceil(ChecklistRow::height(item_.benefit))));
    setMinimumWidth(360);
    rebuildControls();
}

void ChecklistRowWidget::setState(ChecklistRowState state) {
    // Setting the same state again neither restarts the spring nor rebuilds the controls.
    if (state == state_) return;
    previous_ = state_;
    state_ = state;
    changedAt_ = platform::Clock::monotonic();
    rebuildControls();
    update();
}

// With reduced motion every change counts as finished at once. Otherwise the spring is clamped to
// 0–1.2, and the paint loop stops once the value reaches 1.
double ChecklistRowWidget::transition() const {
    if (platform::AccessibilityDisplay::shouldReduceMotion()) return 1;
    return std::clamp(spring_.value(platform::Clock::monotonic() - changedAt_), 0.0, 1.2);
}

std::string ChecklistRowWidget::doneLabel() const {
    return state_ == ChecklistRowState::done ? item_.accessibilityName + " is done" : std::string();
}

// Deletes the old controls before building new ones. An in-settings row gets only the placeholder,
// a done row gets neither and paints its own Done mark, and every other state gets only the
// trailing button.
void ChecklistRowWidget::rebuildControls() {
    delete trailing_;
    delete placeholder_;
    trailing_ = nullptr;
    placeholder_ = nullptr;
    auto press = [this] {
        if (act_) act_();
    };
    if (state_ == ChecklistRowState::inSettings) {
        QMChecklistButton::Look look;
        look.kind = QMChecklistButton::Kind::dashed;
        look.text = Ink::colour(brand_.inkMuted);
        look.font = Ink::font(11, QFont::DemiBold);
        look.letterSpacing = 1.4;
        placeholder_ = new QMChecklistButton(QString::fromStdString(item_.outline), look, this);
        placeholder_->setAccessibleName(QString::fromStdString("Finish " + item_.accessibilityName + " in System Settings"));
        placeholder_->setAccessibleDescription("Starts this step again");
        // The button is the connection's context, so the connection ends when the next rebuild
        // deletes it; press calls act_ only when one was given.
        QObject::connect(placeholder_, &QAbstractButton::clicked, placeholder_, press);
        // The placeholder covers the whole row, so a click anywhere on a row that is out in System
        // Settings starts the step again.
        placeholder_->setGeometry(rect());
        placeholder_->show();
        setAccessibleName(placeholder_->accessibleName());
    } else if (state_ != ChecklistRowState::done) {
        QMChecklistButton::Look look;
        look.padX = 12, look.padY = 6, look.minWidth = 64;
        if (state_ == ChecklistRowState::waiting) {
            look.text = Ink::colour(brand_.ink);
            look.fill = Ink::colour(brand_.tag);
            look.border = Ink::colour(brand_.inkMuted, 0.3);
            look.font = Ink::font(12.5, QFont::Medium);
        } else {
            look.text = Ink::colour(brand_.onAccent);
            look.fill = Ink::colour(brand_.accent);
            look.font = Ink::font(12.5, QFont::DemiBold);
        }
        // A repair row always shows "Fix", whatever label the item carries.
        const std::string label = state_ == ChecklistRowState::repair ? "Fix" : item_.buttonLabel;
        trailing_ = new QMChecklistButton(QString::fromStdString(label), look, this);
        trailing_->setAccessibleName(QString::fromStdString(label));
        QObject::connect(trailing_, &QAbstractButton::clicked, trailing_, press);
        trailing_->show();
        setAccessibleName(QString::fromStdString(item_.title));
    } else {
        setAccessibleName(QString::fromStdString(doneLabel()));
    }
    // Right-aligned inside the padding and centred vertically; resizeEvent repeats this placement
    // so the button follows width changes.
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        trailing_->setGeometry(width() - int(padding) - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
}

double ChecklistRowWidget::columnWidth() const {
    // A done row reserves doneWidth for its Done mark in place of a button. The column is the
    // width less both paddings, the badge, the spacing, 8 points and the control, floored at 1.
    const double control = trailing_ ? trailing_->sizeHint().width() : doneWidth;
    return std::max(1.0, width() - padding - badgeSide - spacing - 8 - control - padding);
}

double ChecklistRowWidget::columnHeight() const {
    // Title line, a 3-point gap, then the wrapped benefit. This is the same stack drawCard lays
    // out, so the measured height matches what is painted.
    return QFontMetricsF(titleFont()).height() + 3 + wrappedHeight(benefitFont(), item_.benefit, columnWidth());
}

void ChecklistRowWidget::fitCheck() {
    // A row in System Settings shows only the placeholder over its card, so its text column is
    // neither measured nor reported.
    if (state_ != ChecklistRowState::inSettings) ChecklistRow::fitCheck(item_.id, item_.benefit, columnHeight());
}

void ChecklistRowWidget::resizeEvent(QResizeEvent*) {
    if (placeholder_) placeholder_->setGeometry(rect());
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        trailing_->setGeometry(width() - int(padding) - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    }
    fitCheck();
}

void ChecklistRowWidget::showEvent(QShowEvent*) { fitCheck(); }

void ChecklistRowWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = transition();
    // Each frame schedules the next while the spring is short of 1; the QPointer drops the call if
    // the row was destroyed in the meantime.
    if (t < 1) {
        // The next frame of the spring.
        QPointer<ChecklistRowWidget> self(this);
        platform::RunLoop::main().postAfter(1.0 / 60, [self] {
            if (self) self->update();
        });
    }
    // The card gives way to the placeholder (and comes back) by fading and scaling from 0.97.
    double cardOpacity = 1;
    // Entering settings the card fades as 1 − t; leaving settings it returns as t. For example, at
    // t = 0.4 the card is at 0.6 when entering and 0.4 when leaving.
    if (state_ == ChecklistRowState::inSettings) cardOpacity = previous_ == state_ ? 0 : std::max(0.0, 1 - t);
    else if (previous_ == ChecklistRowState::inSettings) cardOpacity = std::min(1.0, t);
    // A fully faded card draws nothing, not even its shadow, leaving only the placeholder.
    if (cardOpacity <= 0) return;
    p.setOpacity(cardOpacity);
    if (cardOpacity < 1) {
        // Scales about the centre so the card shrinks toward its middle; opacities of 0.6 and 0.4
        // give scales of 0.988 and 0.982.
        const double s = 0.97 + 0.03 * cardOpacity;
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(s, s);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    // The card casts a soft shadow (black at 6 %, radius 5, 2 points down) from everything drawn on
    // it, so it is drawn into a layer first; the translucent fill then keeps the brand's card colour
    // instead of being darkened by the shadow showing through it.
    // The trailing control draws itself on top; it only joins the copy that casts the shadow.
    QImage layer = platform::SoftShadow::layerFor(p, size());
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        drawCard(lp);
    }
    // The caster is a copy, so the button can join the shadow's source without being drawn twice,
    // since the button widget paints itself over the row.
    QImage caster = layer;
    if (trailing_ && trailing_->isVisible()) {
        QPainter cp(&caster);
        trailing_->render(&cp, trailing_->pos(), QRegion(), QWidget::DrawChildren);
    }
    // Alpha 15 of 255 is the 6 % black.
    platform::SoftShadow::castBy(p, caster, QPointF(0, 0), QColor(0, 0, 0, 15), 5, QPointF(0, 2));
    p.drawImage(QPointF(0, 0), layer);
}

void ChecklistRowWidget::drawCard(QPainter& p) const {
    // Inset half a point so the 1-point outline is not cut at the widget's edges, with 2.5 taken
    // off the bottom.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    p.fillPath(shape, Ink::colour(brand_.card));
    // The brand's card line when it has one, else the muted ink at 22 %.
    p.setPen(QPen(brand_.cardLine ? Ink::colour(*brand_.cardLine) : Ink::colour(brand_.inkMuted, 0.22), 1));
    p.drawPath(shape);

    const double midY = card.center().y();
    const QRectF badge(padding, midY - badgeSide / 2, badgeSide, badgeSide);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink::colour(brand_.accentText, 0.12));
    p.drawEllipse(badge);
    platform::Symbols::draw(p, item_.symbol, badge.adjusted(10, 10, -10, -10), 17, Ink::colour(brand_.accentText), false);

    const double x = padding + badgeSide + spacing;
    const double colW = columnWidth();
    const double colH = columnHeight();
    double y = midY - colH / 2;
    const QFontMetricsF tm(titleFont());
    p.setFont(titleFont());
    p.setPen(Ink::colour(brand_.ink));
    const QString title = QString::fromStdString(item_.title);
    // The title's rect is only as wide as its text, capped at the column, so the Optional tag sits
    // 6 points after the visible title. A longer title is elided to the column width.
    const double titleW = std::min(colW, tm.horizontalAdvance(title));
    p.drawText(QRectF(x, y, titleW + 1, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(title, Qt::ElideRight, colW));
    if (item_.isOptional) {
        const QFont tagFont = Ink::font(10, QFont::Medium);
        const QFontMetricsF gm(tagFont);
        // The tag is the word's width plus 12 and its height plus 4, centred on the title line,
        // with a corner radius of half its height.
        const QRectF tag(x + titleW + 6, y + (tm.height() - gm.height() - 4) / 2, gm.horizontalAdvance("Optional") + 12,
                         gm.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(Ink::colour(brand_.tag));
        p.drawRoundedRect(tag, tag.height() / 2, tag.height() / 2);
        p.setFont(tagFont);
        p.setPen(Ink::colour(brand_.tagInk));
        p.drawText(tag, Qt::AlignCenter, "Optional");
    }
    y += tm.height() + 3;
    p.setFont(benefitFont());
    p.setPen(Ink::colour(brand_.inkMuted));
    // The benefit runs from just below the title down to the card's bottom edge, wrapping at the
    // column width.
    p.drawText(QRectF(x, y, colW, card.bottom() - y), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(item_.benefit));

    if (state_ == ChecklistRowState::done) {
        const QFont doneFont = Ink::font(12.5, QFont::Medium);
        const QFontMetricsF dm(doneFont);
        const double right = width() - padding;
        const double checkSide = 11;
        const double textW = dm.horizontalAdvance("Done");
        // "Done" and an 11-point check are laid out from the right padding inward, with 5 points
        // between them.
        const double left = right - checkSide - 5 - textW;
        p.setFont(doneFont);
        p.setPen(Ink::colour(brand_.inkMuted));
        p.drawText(QRectF(left, midY - dm.height() / 2, textW + 1, dm.height()), Qt::AlignLeft | Qt::AlignVCenter, "Done");
        platform::Symbols::draw(p, "checkmark", QRectF(right - checkSide, midY - checkSide / 2, checkSide, checkSide),
                                Ink::colour(brand_.inkMuted), 2.2);
    }
}

}  // namespace murmelo
