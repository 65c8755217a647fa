#pragma once
// The done screen drawn: the mark, "All set." or "Ready when you are.", the message and the footnote
// in balanced wraps, and "Done". Rebuilt from a new DoneScreen on every refresh.
#include "permscreens/DoneScreen.h"

#include <QWidget>

class QLabel;

namespace murmelo {

class QMChecklistButton;

class DoneScreenWidget : public QWidget {
public:
    explicit DoneScreenWidget(DoneScreen screen, bool dark = false, QWidget* parent = nullptr);

    const DoneScreen& screen() const { return screen_; }
    // Shown alone the screen lays its own ground; a host that draws the ground behind turns this off.
    void setGroundDrawn(bool drawn) {
        groundDrawn_ = drawn;
        update();
    }
    bool groundDrawn() const { return groundDrawn_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* footnoteLabel() const { return footnote_; }
    QMChecklistButton* doneButton() const { return done_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    bool groundDrawn_ = true;
    DoneScreen screen_;
    bool dark_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* footnote_ = nullptr;
    QMChecklistButton* done_ = nullptr;
};

}  // namespace murmelo
