/*
 * Builds alert-style dialogs and turns keys and clicks on them into a single result.
 * QMDialogContent fills in default button titles and derives which button Return, Escape and
 * initial focus map to. QMDialogButtonStyle measures and paints one button. QMDialogCard lays out
 * and paints the card, recomputing layout and button rects from its current width whenever it
 * paints, sizes, hit-tests or places the editor, so all of these agree. Every path ends in
 * report(), which passes on only the first result.
 */
#include "QMMenuKit/Dialog.h"

#include "QMMenuKit/Theme.h"

namespace murmelo {

// confirm defaults to "OK". cancel is a double optional: left out, it becomes "Cancel"; given with
// an empty inner value, no cancel title is stored.
QMDialogContent::QMDialogContent(std::string title, std::string message, std::optional<std::string> confirm,
                                 std::optional<std::optional<std::string>> cancel, bool destructive, bool cautious,
                                 std::optional<Field> field, std::optional<std::string> alternate)
    : title(std::move(title)), message(std::move(message)), confirm(confirm ? *confirm : qmText("OK")),
      cancel(cancel ? *cancel : std::optional<std::string>(qmText("Cancel"))), destructive(destructive),
      cautious(cautious), field(std::move(field)), alternate(std::move(alternate)) {}

// A stored cancel wins. Without one, destructive, cautious or alternate dialogs still get
// "Cancel": a destructive dialog built with an empty cancel keeps its cancel button.
std::optional<std::string> QMDialogContent::cancelTitle() const {
    if (cancel) return cancel;
    if (destructive || cautious || alternate) return qmText("Cancel");
    return std::nullopt;
}

// When guarded() holds, Return and Return in the field go to cancel, and so does initial focus
// unless there is a field; otherwise they go to confirm. Escape cancels when a cancel button
// exists and otherwise confirms with no text.
QMDialogKeys QMDialogContent::keys() const {
    QMDialogKeys k;
    k.hasCancel = cancelTitle().has_value();
    k.returnKey = guarded() ? QMDialogKeys::Button::cancel : QMDialogKeys::Button::confirm;
    k.escape = k.hasCancel ? QMDialogResult::canceled() : QMDialogResult::confirmed();
    k.focus = field ? QMDialogKeys::Focus::field
                    : (guarded() ? QMDialogKeys::Focus::cancel : QMDialogKeys::Focus::confirm);
    k.fieldReturn = guarded() ? QMDialogKeys::Button::cancel : QMDialogKeys::Button::confirm;
    return k;
}

}  // namespace murmelo

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {

// ---------------------------------------------------------------- button style

QSizeF QMDialogButtonStyle::sizeFor(const std::string& title) const {
    // Width is the title's advance plus 16 on each side. Height is the line height plus 9 above
    // and below, never below minHeight: a 20-high font gives 38, raised to 40 with a 40 minimum.
    const QFontMetricsF m(qmSystemFont(size, QFont::DemiBold));
    return QSizeF(std::ceil(m.horizontalAdvance(QString::fromStdString(title))) + 32,
                  std::max(minHeight, std::ceil(m.height()) + 18));
}

void QMDialogButtonStyle::paint(QPainter& p, const QRectF& rect, const std::string& title, bool pressed) const {
    const auto& t = r.t;
    QColor fill = (kind == Kind::plain ? t.panel : kind == Kind::primary ? t.accent : t.danger).qcolor();
    const QColor label = (kind == Kind::plain ? t.ink : kind == Kind::primary ? t.onAccent : t.onDanger).qcolor();
    // A pressed button darkens by lowering its HSV value by 0.06, clamped at zero, keeping hue,
    // saturation and alpha.
    if (pressed) fill = QColor::fromHsvF(fill.hsvHueF(), fill.hsvSaturationF(), std::max(0.0f, fill.valueF() - 0.06f), fill.alphaF());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, t.radius, t.radius);
    p.fillPath(shape, fill);
    if (kind == Kind::plain) {
        const double lw = r.lineWidth();
        QPainterPath inner;
        // The outline is inset by half the pen width, with the radius reduced to match, so the
        // stroke stays inside the button.
        inner.addRoundedRect(rect.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), t.radius - lw / 2, t.radius - lw / 2);
        p.strokePath(inner, QPen(r.line().qcolor(), lw));
    }
    if (focused) {
        QPainterPath ring;
        // The focus ring sits 3 pixels outside rect, so it paints beyond the button's own area.
        ring.addRoundedRect(rect.adjusted(-3, -3, 3, 3), t.radius + 3, t.radius + 3);
        p.strokePath(ring, QPen(t.accent.qcolor(), 2));
    }
    p.setFont(qmSystemFont(size, QFont::DemiBold));
    p.setPen(label);
    p.drawText(rect, Qt::AlignCenter, QString::fromStdString(title));
    p.restore();
}

// ---------------------------------------------------------------- card

QMDialogCard::QMDialogCard(QMDialogContent content, std::function<void(const QMDialogResult&)> onResult, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), onResult_(std::move(onResult)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // text_ starts as the field's initial text, and showEvent sets it again on first show.
    text_ = content_.field ? content_.field->initial : "";
}

// Touch metrics enlarge the card's fonts and its minimum button height.
double QMDialogCard::titleSize() const { return 20 * (env().qmTouchMetrics ? 1.1 : 1); }
double QMDialogCard::bodySize() const { return env().qmTouchMetrics ? 17 : 14.5; }
double QMDialogCard::buttonSize() const { return env().qmTouchMetrics ? 17 : 15; }
double QMDialogCard::fieldSize() const { return env().qmTouchMetrics ? 17 : 15; }
double QMDialogCard::buttonMinHeight() const { return env().qmTouchMetrics ? 50 : 40; }

void QMDialogCard::setText(const std::string& t) {
    text_ = t;
    // The editor is written only when its text differs, so a value that came from the editor is
    // not pushed back into it.
    if (edit_ && edit_->text().toStdString() != t) edit_->setText(QString::fromStdString(t));
}

// Only dialogs with a field carry text in their result.
std::optional<std::string> QMDialogCard::resultText() const {
    if (content_.field) return text_;
    return std::nullopt;
}

// Once fired_ is set, every later result is dropped, and the repaint dims the buttons.
void QMDialogCard::report(const QMDialogResult& result) {
    if (fired_) return;
    fired_ = true;
    update();
    if (onResult_) onResult_(result);
}

// Cancel and alternate do nothing unless the dialog has that button; confirm always reports, with
// the field text if any.
void QMDialogCard::pressButton(Slot slot) {
    if (fired_) return;  // the buttons are disabled once a result went out
    switch (slot) {
    case Slot::cancel:
        if (content_.cancelTitle()) report(QMDialogResult::canceled());
        break;
    case Slot::alternate:
        if (content_.alternate) report(QMDialogResult::alternate(resultText()));
        break;
    case Slot::confirm: report(QMDialogResult::confirmed(resultText())); break;
    case Slot::field: break;
    }
}

// Return inside the editor reports directly, confirmed with text or canceled, as
// keys().fieldReturn selects.
void QMDialogCard::returnInField() {
    const QMDialogKeys k = content_.keys();
    report(k.fieldReturn == QMDialogKeys::Button::confirm ? QMDialogResult::confirmed(resultText())
                                                          : QMDialogResult::canceled());
}

void QMDialogCard::escape() { report(content_.keys().escape); }

// Return on the card goes through pressButton, so it passes the same button checks as a click.
void QMDialogCard::returnKey() {
    pressButton(content_.keys().returnKey == QMDialogKeys::Button::confirm ? Slot::confirm : Slot::cancel);
}

QMDialogCard::Layout QMDialogCard::layout(double width) const {
    Layout l{};
    // Text spans the width minus 20 on each side, never below 1 so a tiny width still measures.
    const double textWidth = std::max(1.0, width - 40);
    auto wrapped = [&](const std::string& s, const QFont& f, double lineSpacing) {
        const QFontMetricsF m(f);
        const QRectF r = m.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, QString::fromStdString(s));
        // Lines are counted by dividing by the font's line spacing, and lineSpacing extra is added
        // per line after the first. A 3-line message of height 54 with the 5.8 extra gives ceil(54
        // + 11.6) = 66; the title adds no extra.
        const int lines = std::max(1, int(std::lround(r.height() / m.lineSpacing())));
        return std::ceil(r.height() + (lines - 1) * lineSpacing);
    };
    double y = 0;
    const auto& style = env().qmMenuStyle;
    // A brand or mark reserves a top strip of 16 plus the larger of 20 and the 12-point line
    // height, where paintEvent draws them.
    if (style.brand || style.mark) y += 16 + std::max(20.0, std::ceil(QFontMetricsF(qmSystemFont(12, QFont::DemiBold)).height()));
    l.titleTop = y + 10;
    // An empty title is measured as a single space, so the title still takes one line.
    l.titleHeight = wrapped(content_.title.empty() ? " " : content_.title, qmSystemFont(titleSize(), QFont::DemiBold), 0);
    y = l.titleTop + l.titleHeight;
    if (!content_.message.empty()) {
        l.messageTop = y + 10;
        l.messageHeight = wrapped(content_.message, qmSystemFont(bodySize()), 0.4 * 14.5);
        y = l.messageTop + l.messageHeight;
    }
    if (content_.field) {
        l.fieldTop = y + 14;
        l.fieldHeight = std::ceil(QFontMetricsF(qmSystemFont(fieldSize())).height()) + 18;
        y = l.fieldTop + l.fieldHeight;
    }
    // The button row is buttonMinHeight tall, with 20 above and 20 below.
    l.rowTop = y + 20;
    l.rowHeight = buttonMinHeight();
    l.height = l.rowTop + l.rowHeight + 20;
    return l;
}

QRectF QMDialogCard::fieldRect() const {
    if (!content_.field) return {};
    const Layout l = layout(width());
    return QRectF(20, l.fieldTop, width() - 40, l.fieldHeight);
}

// Buttons are listed cancel, alternate, confirm and placed right to left from width − 20, 8 apart:
// at width 400, a confirm 80 wide spans 300–380 and a cancel 90 wide spans 202–292. The alternate
// button takes the confirm style, danger for destructive dialogs.
std::vector<QMDialogCard::Button> QMDialogCard::buttons() const {
    const QMResolved r = env().resolved();
    const auto confirmKind = content_.destructive ? QMDialogButtonStyle::Kind::danger : QMDialogButtonStyle::Kind::primary;
    std::vector<Button> out;
    if (auto c = content_.cancelTitle()) out.push_back({Slot::cancel, *c, QMDialogButtonStyle::Kind::plain, {}});
    if (content_.alternate) out.push_back({Slot::alternate, *content_.alternate, confirmKind, {}});
    out.push_back({Slot::confirm, content_.confirm, confirmKind, {}});
    const Layout l = layout(width());
    double x = width() - 20;
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        const QSizeF s = QMDialogButtonStyle(r, it->kind, false, buttonSize(), buttonMinHeight()).sizeFor(it->title);
        it->rect = QRectF(x - s.width(), l.rowTop, s.width(), s.height());
        x -= s.width() + 8;
    }
    return out;
}

int QMDialogCard::heightForWidth(int width) const { return int(std::ceil(layout(width).height)); }

QSize QMDialogCard::sizeHint() const {
    const QMResolved r = env().resolved();
    double row = 40;
    for (const auto& b : buttons())
        row += QMDialogButtonStyle(r, b.kind, false, buttonSize(), buttonMinHeight()).sizeFor(b.title).width() + 8;
    // The preferred width fits all buttons plus margins and gaps, clamped between 320 and
    // maxWidth; the height follows from laying out at that width.
    const double w = std::min(maxWidth, std::max(row, 320.0));
    return QSize(int(w), int(std::ceil(layout(w).height)));
}

void QMDialogCard::showEvent(QShowEvent*) {
    // Setup runs on the first show only, so hiding and reshowing keeps typed text and focus.
    if (appeared_) return;
    appeared_ = true;
    text_ = content_.field ? content_.field->initial : "";
    const auto f = content_.keys().focus;
    focus_ = f == QMDialogKeys::Focus::field ? Slot::field : f == QMDialogKeys::Focus::cancel ? Slot::cancel : Slot::confirm;
    // Static renders get no editor; paintEvent draws the initial text or placeholder instead.
    if (content_.field && !env().qmStaticRender) {
        edit_ = new QLineEdit(this);
        edit_->setFrame(false);
        edit_->setText(QString::fromStdString(text_));
        edit_->setPlaceholderText(QString::fromStdString(content_.field->placeholder));
        edit_->setFont(qmSystemFont(fieldSize()));
        QPalette pal = edit_->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, env().resolved().t.ink.qcolor());
        edit_->setPalette(pal);
        // The filter routes Return and Escape typed in the editor to the dialog. textEdited
        // reports only user edits, not setText calls.
        edit_->installEventFilter(this);
        QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) { text_ = t.toStdString(); });
        // resizeEvent is called directly to place the new editor inside the field box.
        resizeEvent(nullptr);
        edit_->show();
        edit_->setFocus();
    } else {
        setFocus();
    }
}

void QMDialogCard::resizeEvent(QResizeEvent*) {
    // The editor is inset 11 by 9 inside the field box, the same rect paintEvent uses for static
    // text.
    if (edit_) edit_->setGeometry(fieldRect().adjusted(11, 9, -11, -9).toAlignedRect());
}

bool QMDialogCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // These keys are consumed, so the editor never sees them.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return returnInField(), true;
        if (key == Qt::Key_Escape) return escape(), true;
    }
    // Focusing the editor, by click or by Tab, moves the card's focus ring to the field.
    if (watched == edit_ && event->type() == QEvent::FocusIn) focus_ = Slot::field, update();
    return QWidget::eventFilter(watched, event);
}

void QMDialogCard::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Escape: escape(); return e->accept();
    case Qt::Key_Return: case Qt::Key_Enter: returnKey(); return e->accept();
    case Qt::Key_Space:
        // Space presses the focused button; with the field focused it does nothing.
        if (focus_ && *focus_ != Slot::field) pressButton(*focus_);
        return e->accept();
    case Qt::Key_Tab: case Qt::Key_Backtab: {
        // Layout order: the field first, then the buttons from left to right.
        std::vector<Slot> order;
        if (content_.field) order.push_back(Slot::field);
        for (const auto& b : buttons()) order.push_back(b.slot);
        auto it = focus_ ? std::find(order.begin(), order.end(), *focus_) : order.end();
        long i = it == order.end() ? -1 : long(it - order.begin());
        // Tab steps forward and Backtab back, wrapping. With order field, cancel, confirm, Tab
        // from confirm gives (2 + 1) % 3 = 0, the field, and Backtab from the field gives (0 + 2)
        // % 3 = 2, confirm.
        i = (i + (e->key() == Qt::Key_Tab ? 1 : long(order.size()) - 1)) % long(order.size());
        focus_ = order[size_t(i)];
        if (edit_ && *focus_ == Slot::field) edit_->setFocus();
        update();
        return e->accept();
    }
    default: QWidget::keyPressEvent(e);
    }
}

void QMDialogCard::mouseReleaseEvent(QMouseEvent* e) {
    // A release over a button presses it. No pressed state is kept, so a press elsewhere followed
    // by a release over a button still counts.
    for (const auto& b : buttons())
        if (b.rect.contains(e->position())) return pressButton(b.slot);
}

void QMDialogCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QMEnvironment e = env();
    const QMResolved r = e.resolved();
    const auto& t = r.t;
    const QRectF card = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    p.fillPath(shape, t.panel.qcolor());
    const Layout l = layout(width());
    const double tw = width() - 40;
    if (e.qmMenuStyle.brand || e.qmMenuStyle.mark) {
        double x = 20;
        if (e.qmMenuStyle.mark) {
            // The mark is 20 square at (20, 16) and pushes the brand text 28 to the right.
            p.drawImage(QRectF(x, 16, 20, 20), *e.qmMenuStyle.mark);
            x += 28;
        }
        if (e.qmMenuStyle.brand) {
            QFont f = qmSystemFont(e.qmTouchMetrics ? 13 : 12, QFont::DemiBold);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            p.setFont(f);
            p.setPen(t.muted.qcolor());
            p.drawText(QRectF(x, 16, tw, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(*e.qmMenuStyle.brand).toUpper());
        }
    }
    p.setFont(qmSystemFont(titleSize(), QFont::DemiBold));
    p.setPen(t.ink.qcolor());
    p.drawText(QRectF(20, l.titleTop, tw, l.titleHeight), Qt::TextWordWrap, QString::fromStdString(content_.title));
    if (!content_.message.empty()) {
        p.setFont(qmSystemFont(bodySize()));
        p.setPen(t.muted.qcolor());
        p.drawText(QRectF(20, l.messageTop, tw, l.messageHeight), Qt::TextWordWrap, QString::fromStdString(content_.message));
    }
    if (content_.field) {
        const QRectF f = fieldRect();
        // The field is lit when focused, and always in static renders.
        const bool lit = e.qmStaticRender || (focus_ && *focus_ == Slot::field);
        QPainterPath fs;
        fs.addRoundedRect(f, t.radius, t.radius);
        p.fillPath(fs, t.bg.qcolor());
        const double lw = r.lineWidth();
        QPainterPath inner;
        inner.addRoundedRect(f.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), t.radius - lw / 2, t.radius - lw / 2);
        p.strokePath(inner, QPen((lit ? t.accent : r.line()).qcolor(), lw));
        // A lit field also gets a 6-wide soft halo stroked on its outer shape, half of it outside
        // the box.
        if (lit) p.strokePath(fs, QPen(t.accentSoft.qcolor(), 6));
        if (e.qmStaticRender) {
            const bool empty = content_.field->initial.empty();
            p.setFont(qmSystemFont(fieldSize()));
            p.setPen((empty ? t.muted : t.ink).qcolor());
            p.drawText(f.adjusted(11, 9, -11, -9), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(empty ? content_.field->placeholder : content_.field->initial));
        }
    }
    for (const auto& b : buttons()) {
        QMDialogButtonStyle style(r, b.kind, focus_ && *focus_ == b.slot, buttonSize(), buttonMinHeight());
        p.save();
        // After a result is reported, every button paints at half opacity.
        if (fired_) p.setOpacity(0.5);
        style.paint(p, b.rect, b.title);
        p.restore();
    }
    const double lw = r.lineWidth();
    QPainterPath border;
    // The card border is inset by half the line width so it stays inside the widget.
    border.addRoundedRect(card.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2), 16 - lw / 2, 16 - lw / 2);
    p.strokePath(border, QPen(r.line().qcolor(), lw));
}

}  // namespace murmelo
