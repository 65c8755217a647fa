#pragma once
// One permission's screen drawn: the step row, the hero, the scrolling column (title row with mark and
// badge, benefit, bullets, boundary callout, then the legacy notice, guidance, repair callout or stale
// row hint the model picks) and the actions area (primary button with the waiting arc, the skip link,
// the status line with its "Quit and Reopen" link, the drag guide). `refresh` takes the root view's
// next value, carries the view state over and runs the grant reaction when the grant arrives; a
// rebuild that shows the same blocks keeps the column's scroll position and the focus. The wait
// ticker runs while the screen is shown. The host keeps one widget while the same permission shows and
// hands it each new value through `refresh`: hiding or destroying the widget is the screen leaving.
#include "permscreens/PermissionScreen.h"
#include "permscreens/WaitingArc.h"

#include "platform/NotificationCenter.h"

#include <QAbstractButton>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace murmelo {

class DragGuide;
class QMChecklistButton;
class WaitingArcWidget;

// The primary button: an optional waiting arc and the label, on the accent's rounded rectangle.
class PermissionPrimaryButton : public QAbstractButton {
public:
    PermissionPrimaryButton(const PermissionScreen& screen, const WaitingArc& arc, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    WaitingArcWidget* arc() const { return arc_; }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor fill_;
    QSize size_;
    WaitingArcWidget* arc_ = nullptr;
    QLabel* label_ = nullptr;
};

class PermissionScreenWidget : public QWidget {
public:
    explicit PermissionScreenWidget(PermissionScreen screen, QWidget* parent = nullptr);
    ~PermissionScreenWidget() override;

    const PermissionScreen& screen() const { return screen_; }
    // Shown alone the screen lays its own ground; a host that draws the ground behind turns this off.
    void setGroundDrawn(bool drawn) {
        groundDrawn_ = drawn;
        update();
    }
    bool groundDrawn() const { return groundDrawn_; }
    // The root view's next value for this screen.
    void refresh(PermissionScreen next);

    PermissionPrimaryButton* primaryButton() const { return primary_; }
    QMChecklistButton* skipButton() const { return skip_; }
    QLabel* statusLabel() const { return status_; }
    DragGuide* dragGuide() const { return dragGuide_; }
    QScrollArea* scrollArea() const { return scroll_; }  // none when flattened for capture
    QWidget* content() const { return content_; }
    QLabel* stepLabel() const { return step_; }
    QWidget* titleMark() const { return titleMark_; }
    QWidget* hero() const { return hero_; }
    QWidget* badge() const { return badge_; }
    // The middle blocks as drawn, in order.
    const std::vector<QWidget*>& middleBlocks() const { return blocks_; }
    // Every text shown in the scrolling column, in order (tests read what is drawn).
    std::vector<std::string> columnTexts() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    bool groundDrawn_ = true;
    void rebuild();
    QWidget* buildColumn();
    QWidget* buildBlock(PermissionScreen::Block block, QWidget* parent);
    QWidget* buildGuidance(QWidget* parent);
    void buildActions(QVBoxLayout* actions);
    void bindState();

    PermissionScreen screen_;
    WaitingArc arc_;
    std::vector<platform::NotificationCenter::Token> observers_;
    QVBoxLayout* frame_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* step_ = nullptr;
    QWidget* hero_ = nullptr;
    QWidget* titleMark_ = nullptr;
    QWidget* badge_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    PermissionPrimaryButton* primary_ = nullptr;
    QMChecklistButton* skip_ = nullptr;
    QLabel* status_ = nullptr;
    DragGuide* dragGuide_ = nullptr;
    std::vector<QWidget*> blocks_;
    std::string shown_;
    // What the last build showed: a rebuild of the same keeps the scroll position and the focus.
    std::string shownPermission_;
    std::vector<int> shownBlocks_;
};

}  // namespace murmelo
