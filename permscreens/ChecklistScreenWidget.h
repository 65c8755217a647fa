#pragma once
// The checklist screen drawn: the header (mark, title, the balanced subtitle), one row per item, the
// footer button ("Skip for now" or "Done", which Return presses) and the footer note. The rows sit in
// a plain stack while they fit the height and scroll, with indicators, when they do not. Rebuilt from
// a fresh ChecklistScreen on every refresh; `update` keeps the rows so their changes animate.
#include "permscreens/ChecklistScreen.h"
#include "permscreens/QMChecklistModel.h"

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace murmelo {

class ChecklistRowWidget;
class QMChecklistButton;

class ChecklistScreenWidget : public QWidget {
public:
    explicit ChecklistScreenWidget(ChecklistScreen screen, bool dark = false, QWidget* parent = nullptr);

    const ChecklistScreen& screen() const { return screen_; }
    // Shown alone the screen lays its own ground; a host that draws the ground behind turns this off.
    void setGroundDrawn(bool drawn) {
        groundDrawn_ = drawn;
        update();
    }
    bool groundDrawn() const { return groundDrawn_; }
    // New readings: row states change in place (and animate), the footer follows.
    void refresh(ChecklistScreen screen);

    const std::vector<ChecklistRowWidget*>& rows() const { return rows_; }
    QMChecklistButton* footerButton() const { return footerButton_; }
    ChecklistScreen::Footer footerKind() const { return footerKind_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* noteLabel() const { return note_; }
    // The rows do not fit and scroll.
    bool scrolls() const;
    // Each row's rectangle in the window's content (this widget's top-level), by item id.
    QMChecklistRowFrames::Value rowFrames() const;
    bool dark() const { return dark_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    bool groundDrawn_ = true;
    void buildFooter();
    void fitRows();
    ChecklistScreen screen_;
    bool dark_;
    std::vector<ChecklistRowWidget*> rows_;
    QWidget* rowStack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QHBoxLayout* bar_ = nullptr;
    QMChecklistButton* footerButton_ = nullptr;
    ChecklistScreen::Footer footerKind_ = ChecklistScreen::Footer::skipLink;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* mark_ = nullptr;
};

}  // namespace murmelo
