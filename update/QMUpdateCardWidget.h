#pragma once
// Lays out and draws a `QMUpdateCardView`: one centred column 380 points wide. "Later" is the cancel
// action (Escape), "Update Now" the default action (Return); the link opens the release notes; the
// checkbox writes the silent switch at once. Main thread only.
#include "update/QMUpdateCardView.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QAbstractButton;

namespace murmelo {

class QMUpdateCardWidget : public QWidget {
public:
    QMUpdateCardWidget(QMUpdateCardView view, bool dark, QWidget* parent = nullptr);

    QMUpdateCardView& view() { return view_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* linkLabel() const { return link_; }      // null when there is no link
    QCheckBox* checkbox() const { return checkbox_; }
    QPushButton* laterButton() const { return later_; }  // null for a critical update
    QAbstractButton* updateNowButton() const { return updateNow_; }
    bool hasIcon() const { return icon_ != nullptr; }

    // The card on its window ground at `scale` device pixels per point.
    QImage render(double scale = 2);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QMUpdateCardView view_;
    bool dark_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* link_ = nullptr;
    QCheckBox* checkbox_ = nullptr;
    QPushButton* later_ = nullptr;
    QAbstractButton* updateNow_ = nullptr;
};

}  // namespace murmelo
