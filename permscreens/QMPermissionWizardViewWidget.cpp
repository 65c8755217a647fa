/*
 * Hosts the wizard's model and draws whichever screen it asks for, above a divider and a footer
 * with a Back button. The constructor builds the divider and footer, points the model's onChange
 * at rebuild and builds once. rebuild asks the model for the content kind and step. It refreshes
 * the same checklist or permission screen in place, and otherwise swaps in a new screen from
 * makeScreen at the top of the column. After every rebuild, show and resize, the checklist's row
 * frames are laid out and reported to the model. This widget paints the brand's ground itself, so
 * each screen is told not to paint its own.
 */
#include "permscreens/QMPermissionWizardViewWidget.h"

#include "permscreens/ChecklistScreenWidget.h"
#include "permscreens/DoneScreenWidget.h"
#include "permscreens/PermissionScreenWidget.h"
#include "permscreens/QMChecklistInk.h"
#include "permscreens/QMResolvedBrand.h"
#include "permscreens/SummaryScreenWidget.h"
#include "platform/System.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace murmelo {

namespace Ink = QMChecklistInk;
using Content = QMPermissionWizardView::Content;

QMPermissionWizardViewWidget::QMPermissionWizardViewWidget(std::unique_ptr<QMPermissionWizardView> model,
                                                           std::optional<bool> dark, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), dark_(dark.value_or(platform::System::darkAppearance())) {
    // Resolved here only for the Back button's colour; rebuild and paintEvent resolve the brand
    // again on each call.
    const QMResolvedBrand brand(model_->brand, dark_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The divider and footer go in first; every screen is inserted at index 0, so it always sits
    // above them.
    divider_ = new QFrame(this);
    divider_->setFixedHeight(1);
    column_->addWidget(divider_);

    footer_ = new QWidget(this);
    auto* bar = new QHBoxLayout(footer_);
    bar->setContentsMargins(28, 14, 28, 14);
    bar->setSpacing(12);
    back_ = new QPushButton("Back", footer_);
    back_->setFlat(true);
    back_->setCursor(Qt::PointingHandCursor);
    QFont font = Ink::font(12);
    font.setUnderline(true);
    back_->setFont(font);
    // HexArgb keeps the muted ink's alpha in the style sheet colour, which plain hex would drop.
    back_->setStyleSheet(QString("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                             .arg(Ink::colour(brand.inkMuted).name(QColor::HexArgb)));
    // Not live, Back keeps its place in the footer but is not drawn, takes no click and is not read aloud.
    QSizePolicy keep = back_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(keep);
    connect(back_, &QPushButton::clicked, this, [this] { model_->back(); });
    bar->addWidget(back_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    column_->addWidget(footer_);

    // The kind of change is ignored: every change runs a full rebuild. The destructor clears this
    // hook before the model goes away.
    model_->onChange = [this](QMPermissionWizardView::Change) { rebuild(); };
    rebuild();
    // The model's minimums also become the widget's minimum size in rebuild, so this only sets the
    // starting size.
    resize(int(model_->minimumWidth()), int(model_->minimumHeight()));
}

QMPermissionWizardViewWidget::~QMPermissionWizardViewWidget() {
    // The model outlives nothing of this widget: its ticker and checks stop first.
    model_->onChange = nullptr;
    // onChange is cleared before disappear, so nothing disappear reports can call rebuild on a
    // widget being destroyed.
    model_->disappear();
}

ChecklistScreenWidget* QMPermissionWizardViewWidget::checklist() const {
    // The cast is only valid because kind_ always records what content_ was built as; rebuild sets
    // both together.
    return kind_ == Content::checklist ? static_cast<ChecklistScreenWidget*>(content_) : nullptr;
}

PermissionScreenWidget* QMPermissionWizardViewWidget::permissionScreen() const {
    return kind_ == Content::permission ? static_cast<PermissionScreenWidget*>(content_) : nullptr;
}

SummaryScreenWidget* QMPermissionWizardViewWidget::summary() const {
    return kind_ == Content::summary ? static_cast<SummaryScreenWidget*>(content_) : nullptr;
}

DoneScreenWidget* QMPermissionWizardViewWidget::done() const {
    return kind_ == Content::done ? static_cast<DoneScreenWidget*>(content_) : nullptr;
}

// Every screen is built with its ground turned off because paintEvent here fills the whole widget
// behind it. The permission case dereferences the model's result, so the model must have a
// permission screen whenever it reports that kind.
QWidget* QMPermissionWizardViewWidget::makeScreen(Content kind) {
    switch (kind) {
        case Content::checklist: {
            auto* w = new ChecklistScreenWidget(model_->checklistScreen(dark_), dark_);
            w->setGroundDrawn(false);
            return w;
        }
        case Content::summary: {
            auto* w = new SummaryScreenWidget(model_->summaryScreen(dark_), dark_);
            w->setGroundDrawn(false);
            return w;
        }
        case Content::done: {
            auto* w = new DoneScreenWidget(model_->doneScreen(dark_), dark_);
            w->setGroundDrawn(false);
            return w;
        }
        case Content::permission: {
            auto* w = new PermissionScreenWidget(*model_->permissionScreen(dark_));
            w->setGroundDrawn(false);
            return w;
        }
    }
    return nullptr;
}

void QMPermissionWizardViewWidget::rebuild() {
    const Content kind = model_->content();
    const int step = model_->step();
    // contentStep_ starts at -1 and content_ at null, so the first call always builds. A
    // permission on step 2 followed by one on step 3 has the same kind but a new step, so it gets
    // a new widget.
    const bool sameScreen = content_ && kind == kind_ && step == contentStep_;
    if (sameScreen && kind == Content::checklist) {
        // Rows change in place, so their state changes animate.
        checklist()->refresh(model_->checklistScreen(dark_));
    } else if (sameScreen && kind == Content::permission) {
        // The same permission keeps its widget: its wait, its asking and its ticker carry over, and a
        // grant read now reaches it as an arriving grant.
        permissionScreen()->refresh(*model_->permissionScreen(dark_));
    } else {
        // A step change, or a summary or done screen drawn afresh from the new readings.
        if (content_) {
            // Possibly inside a click of the old screen's own button: it goes once that click is over.
            column_->removeWidget(content_);
            // Hidden at once so it does not show during the wait before deferred deletion.
            content_->hide();
            content_->deleteLater();
        }
        content_ = makeScreen(kind);
        content_->setParent(this);
        // Stretch 1 gives the screen all spare height, while the divider and footer keep their
        // natural heights.
        column_->insertWidget(0, content_, 1);
        content_->show();
    }
    kind_ = kind;
    contentStep_ = step;

    const auto footer = model_->footer();
    const QMResolvedBrand brand(model_->brand, dark_);
    divider_->setVisible(footer.shown);
    divider_->setStyleSheet(QString("background: %1; border: none;")
                                .arg(Ink::colour(brand.inkMuted, 0.35 * footer.dividerOpacity).name(QColor::HexArgb)));
    footer_->setVisible(footer.shown);
    back_->setVisible(footer.backLive);
    setMinimumSize(int(model_->minimumWidth()), int(model_->minimumHeight()));
    // Activating the layout now gives the new or refreshed content its geometry before row frames
    // are read from it.
    if (layout()) layout()->activate();
    reportRowFrames();
    update();
}

void QMPermissionWizardViewWidget::reportRowFrames() {
    if (auto* list = checklist()) {
        // The checklist's own layout is activated too, so rowFrames reflect its current size
        // rather than a stale one.
        if (list->layout()) list->layout()->activate();
        model_->setRowFrames(list->rowFrames());
    }
}

void QMPermissionWizardViewWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Each show tells the model it appeared; the destructor is where it is told it disappeared.
    model_->appear();
    reportRowFrames();
}

void QMPermissionWizardViewWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (layout()) layout()->activate();
    reportRowFrames();
}

void QMPermissionWizardViewWidget::paintEvent(QPaintEvent*) {
    const QMResolvedBrand brand(model_->brand, dark_);
    // Without a ground colour the window's own background shows.
    if (!brand.ground) return;
    QPainter p(this);
    // With a top colour, the fill is a vertical gradient from groundTop at the top edge to ground
    // at the bottom.
    if (brand.groundTop) {
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, Ink::colour(*brand.groundTop));
        fade.setColorAt(1, Ink::colour(*brand.ground));
        p.fillRect(rect(), fade);
    } else {
        p.fillRect(rect(), Ink::colour(*brand.ground));
    }
}

}  // namespace murmelo
