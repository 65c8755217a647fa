/*
 * Builds the done screen once as a centred column: mark, title, message, the accent "Done" button
 * and the footnote, with equal stretches above and below. On resize the message and footnote get
 * balanced widths. Painting only fills the brand ground, and only while groundDrawn_ is on.
 */
#include "permscreens/DoneScreenWidget.h"

#include "draghelper/QMBalancedWrap.h"
#include "permscreens/QMChecklistButton.h"
#include "permscreens/QMChecklistInk.h"
#include "permscreens/WizardScreenParts.h"

#include <QBoxLayout>
#include <QPainter>

#include <cmath>

namespace murmelo {

namespace Ink = QMChecklistInk;
namespace Parts = WizardScreenParts;

DoneScreenWidget::DoneScreenWidget(DoneScreen screen, bool dark, QWidget* parent)
    : QWidget(parent), screen_(std::move(screen)), dark_(dark) {
    const QMResolvedBrand& brand = screen_.brand;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new Parts::MarkView(brand.mark, 44, this), 0, Qt::AlignHCenter);
    title_ = Parts::text(screen_.title(), Ink::font(24, QFont::DemiBold), Ink::colour(brand.ink), this, Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    message_ = Parts::text(screen_.message(), Ink::font(13.5), Ink::colour(brand.inkMuted), this, Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(message_, 0, Qt::AlignHCenter);

    QMChecklistButton::Look look;
    look.text = Ink::colour(brand.onAccent);
    look.fill = Ink::colour(brand.accent);
    look.font = Ink::font(13.5, QFont::DemiBold);
    look.radius = 8, look.padX = 26, look.padY = 9, look.minWidth = 0;
    // Clicking calls the screen's close callback at click time, if there is one. The button is the
    // connection's context, so the connection ends with the button.
    done_ = new QMChecklistButton(DoneScreen::doneLabel, look, this);
    QObject::connect(done_, &QAbstractButton::clicked, done_, [this] {
        if (screen_.close) screen_.close();
    });
    auto* buttonRow = new QVBoxLayout();
    buttonRow->setContentsMargins(0, 4, 0, 0);
    buttonRow->addWidget(done_, 0, Qt::AlignHCenter);
    column->addLayout(buttonRow);
    footnote_ = Parts::text(screen_.footnote(), Ink::font(11), Ink::colour(brand.inkMuted), this, Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(footnote_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    resize(660, 560);
}

void DoneScreenWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Message and footnote each in a balanced wrap inside 40 points of margin on either side.
    const double full = std::max(1, width() - 80);
    // The balanced width is the narrowest that keeps the text's height at the full width, so its
    // lines come out even.
    for (QLabel* l : {message_, footnote_}) l->setFixedWidth(QMBalancedWrap::balancedTextWidth(l->text(), l->font(), full));
}

void DoneScreenWidget::paintEvent(QPaintEvent*) {
    // With the ground off nothing is filled, and the host's ground shows through.
    if (!groundDrawn_) return;
    QPainter p(this);
    const auto& ground = screen_.brand.ground;
    p.fillRect(rect(), Ink::ground(ground, dark_));
}

}  // namespace murmelo
