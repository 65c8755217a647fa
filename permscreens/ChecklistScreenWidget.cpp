/*
 * Lays out the checklist screen in Qt and keeps it in step with new readings. The constructor
 * builds the column once: mark, title, subtitle, a scroll area holding one ChecklistRowWidget per
 * item, the footer bar and the note. refresh swaps in the new ChecklistScreen, hands each row its
 * new state by position, and rebuilds the footer button only when its kind changes. fitRows runs
 * on every resize to balance the subtitle and cap the scroll area at the rows' natural height.
 * rowFrames reports the rows' geometry in window coordinates.
 */
#include "permscreens/ChecklistScreenWidget.h"

#include "permscreens/ChecklistRowWidget.h"
#include "draghelper/QMBalancedWrap.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistInk.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace murmelo {

namespace Ink = QMChecklistInk;

namespace {
// Gap between rows in the stack, in points.
constexpr int rowSpacing = 14;

// Paints the brand mark across its full width at a fixed 44-point height.
class MarkView : public QWidget {
public:
    MarkView(QMWizardMark mark, QWidget* parent) : QWidget(parent), mark_(std::move(mark)) { setFixedHeight(44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Ink::drawMark(p, mark_, QRectF(rect()));
    }

private:
    QMWizardMark mark_;
};

// Word-wrapped, centred text; the colour is set through the palette's WindowText role.
QLabel* label(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}
}  // namespace

ChecklistScreenWidget::ChecklistScreenWidget(ChecklistScreen screen, bool dark, QWidget* parent)
    : QWidget(parent), screen_(std::move(screen)), dark_(dark) {
    const QMResolvedBrand& brand = screen_.brand;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(34);
    // This stretch and the one before the note split whatever height the scroll area leaves once
    // fitRows caps it, so the block stays vertically centred.
    column->addStretch(1);

    auto* header = new QVBoxLayout();
    header->setSpacing(10);
    header->setContentsMargins(36, 0, 36, 20);
    mark_ = new MarkView(brand.mark, this);
    header->addWidget(mark_);
    title_ = label(screen_.title(), Ink::font(24, QFont::DemiBold), Ink::colour(brand.ink), this);
    header->addWidget(title_);
    subtitle_ = label(screen_.subtitle(), Ink::font(13), Ink::colour(brand.inkMuted), this);
    header->addWidget(subtitle_, 0, Qt::AlignHCenter);
    column->addLayout(header);

    rowStack_ = new QWidget();
    rowStack_->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(rowStack_);
    stack->setSpacing(rowSpacing);
    stack->setContentsMargins(28, 4, 28, 4);
    const auto items = screen_.items();
    for (const auto& item : items) {
        const std::string id = item.id;
        // The id is captured by value, and screen_.act is read at click time, so after a refresh
        // the row calls the newest screen's callback. Nothing happens when that callback is empty.
        auto* row = new ChecklistRowWidget(brand, item, screen_.rowState(id), [this, id] {
            if (screen_.act) screen_.act(id);
        });
        stack->addWidget(row);
        rows_.push_back(row);
    }
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Resizable, so the stack follows the viewport's width; with the horizontal bar off, it never
    // scrolls sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(rowStack_);
    // The rows sit on the screen's own ground, scrolling or not.
    for (QWidget* layer : {static_cast<QWidget*>(scroll_), scroll_->viewport(), rowStack_}) {
        QPalette clear = layer->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        layer->setPalette(clear);
        layer->setAutoFillBackground(false);
    }
    column->addWidget(scroll_, 100);

    bar_ = new QHBoxLayout();
    bar_->setContentsMargins(44, 14, 44, 0);
    bar_->addStretch(1);
    column->addLayout(bar_);
    // The bar must exist first: buildFooter adds the button after the bar's leading stretch, which
    // pushes it to the right.
    buildFooter();

    column->addSpacing(14);
    column->addStretch(1);
    note_ = label(screen_.footerNote(), Ink::font(11), Ink::colour(brand.inkMuted), this);
    note_->setContentsMargins(28, 0, 28, 16);
    column->addWidget(note_);
    setFocusPolicy(Qt::StrongFocus);
    resize(580, 700);
}

void ChecklistScreenWidget::buildFooter() {
    // The old button is taken out of the bar and deleted before a new one is made, so the bar
    // holds at most one footer button.
    if (footerButton_) {
        bar_->removeWidget(footerButton_);
        delete footerButton_;
    }
    const QMResolvedBrand& brand = screen_.brand;
    footerKind_ = screen_.footer();
    QMChecklistButton::Look look;
    if (footerKind_ == ChecklistScreen::Footer::skipLink) {
        look.kind = QMChecklistButton::Kind::link;
        look.text = Ink::colour(brand.inkMuted);
        look.font = Ink::font(12);
        look.padX = 0, look.padY = 4, look.minWidth = 0;
        footerButton_ = new QMChecklistButton("Skip for now", look, this);
        // The button itself is the connection's context, so the connection ends when a rebuild
        // deletes it.
        QObject::connect(footerButton_, &QAbstractButton::clicked, footerButton_, [this] {
            if (screen_.skip) screen_.skip();
        });
    } else {
        const bool filled = footerKind_ == ChecklistScreen::Footer::doneFilled;
        look.text = Ink::colour(filled ? brand.onAccent : brand.ink);
        look.fill = Ink::colour(filled ? brand.accent : brand.tag);
        if (!filled) look.border = Ink::colour(brand.inkMuted, 0.3);
        look.font = Ink::font(13.5, QFont::DemiBold);
        look.radius = 8, look.padX = 26, look.padY = 8, look.minWidth = 0;
        footerButton_ = new QMChecklistButton("Done", look, this);
        QObject::connect(footerButton_, &QAbstractButton::clicked, footerButton_, [this] {
            if (screen_.finish) screen_.finish();
        });
    }
    // The button keeps its own size hint for height, capped at 34.
    footerButton_->setFixedHeight(std::min(34, footerButton_->sizeHint().height()));
    bar_->addWidget(footerButton_, 0, Qt::AlignVCenter);
}

void ChecklistScreenWidget::refresh(ChecklistScreen screen) {
    screen_ = std::move(screen);
    const auto items = screen_.items();
    // Rows are matched by position, not id, and only up to the shorter list. The rows built in the
    // constructor stay, so a screen with more items gets no new rows.
    for (size_t i = 0; i < rows_.size() && i < items.size(); ++i) rows_[i]->setState(screen_.rowState(items[i].id));
    // Rebuilding only on a kind change keeps the same button across refreshes that leave the
    // footer alone.
    if (screen_.footer() != footerKind_) buildFooter();
    QWidget::update();
}

bool ChecklistScreenWidget::scrolls() const {
    // Compares the visible viewport height with the height the rows ask for.
    return scroll_->viewport()->height() < rowStack_->sizeHint().height();
}

void ChecklistScreenWidget::fitRows() {
    // The subtitle's lines come out even: the narrowest width that keeps its height at the full width.
    const double full = std::max(1, width() - 72);
    subtitle_->setFixedWidth(QMBalancedWrap::balancedTextWidth(subtitle_->text(), subtitle_->font(), full));
    const int needed = rowStack_->sizeHint().height();
    // Capped at the stack's height, the scroll area cannot grow past its rows, and spare height
    // goes to the stretches. The bar is forced on only when the area is shorter than that.
    scroll_->setMaximumHeight(needed);
    scroll_->setVerticalScrollBarPolicy(scroll_->height() < needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void ChecklistScreenWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitRows();
}

QMChecklistRowFrames::Value ChecklistScreenWidget::rowFrames() const {
    QMChecklistRowFrames::Value frames;
    for (auto* row : rows_) {
        // Mapped to the top-level window so the frames are comparable across widgets. Each row's
        // entry is folded into frames through QMChecklistRowFrames::reduce.
        const QPoint at = row->mapTo(window(), QPoint(0, 0));
        QMChecklistRowFrames::reduce(frames, {{row->item().id, platform::Rect{double(at.x()), double(at.y()),
                                                                            double(row->width()), double(row->height())}}});
    }
    return frames;
}

void ChecklistScreenWidget::paintEvent(QPaintEvent*) {
    // With the ground off nothing is painted, and the host's ground shows through the transparent
    // layers.
    if (!groundDrawn_) return;
    QPainter p(this);
    const auto& ground = screen_.brand.ground;
    p.fillRect(rect(), Ink::ground(ground, dark_));
}

void ChecklistScreenWidget::keyPressEvent(QKeyEvent* e) {
    const bool isReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Return presses "Done" in either look, never the skip link; other keys go to the base class.
    if (isReturn && footerKind_ != ChecklistScreen::Footer::skipLink && footerButton_) {
        footerButton_->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace murmelo
