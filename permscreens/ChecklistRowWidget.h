#pragma once
// One checklist row drawn: the card (symbol badge, title with the "Optional" tag, benefit, and the
// trailing control of its state) or, while the person works on it in System Settings, the dashed
// placeholder. 70 points high plus what a long benefit needs; state changes blend with the
// checklist spring as a function of elapsed time on the clock (at once under reduce motion).
#include "permscreens/ChecklistRow.h"
#include "permscreens/QMChecklistModel.h"
#include "permscreens/QMResolvedBrand.h"

#include <QWidget>

#include <functional>
#include <string>

namespace murmelo {

class QMChecklistButton;

class ChecklistRowWidget : public QWidget {
public:
    ChecklistRowWidget(QMResolvedBrand brand, QMChecklistItem item, ChecklistRowState state,
                       std::function<void()> act, QMSpring spring = QMSpring::checklist(), QWidget* parent = nullptr);

    const QMChecklistItem& item() const { return item_; }
    ChecklistRowState state() const { return state_; }
    // A new state; the change blends in with the spring.
    void setState(ChecklistRowState state);
    // How far the last change has come: 0 at the change, 1 when settled (always 1 under reduce motion).
    double transition() const;

    // The trailing button (next, repair, waiting) or none.
    QMChecklistButton* trailingButton() const { return trailing_; }
    // The placeholder button while out in System Settings, else none.
    QMChecklistButton* placeholderButton() const { return placeholder_; }
    // What the done mark reads aloud, or empty when not done.
    std::string doneLabel() const;
    // The text column's height and room at the current width (the fit check's inputs).
    double columnHeight() const;

    static constexpr double badgeSide = 38, padding = 16, spacing = 14, doneWidth = 88;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuildControls();
    // The card itself: fill, outline, badge, texts and the done mark, in the row's own points.
    void drawCard(QPainter& p) const;
    double columnWidth() const;
    void fitCheck();
    QMResolvedBrand brand_;
    QMChecklistItem item_;
    ChecklistRowState state_;
    ChecklistRowState previous_;
    std::function<void()> act_;
    QMSpring spring_;
    double changedAt_ = -1e18;
    QMChecklistButton* trailing_ = nullptr;
    QMChecklistButton* placeholder_ = nullptr;
};

}  // namespace murmelo
