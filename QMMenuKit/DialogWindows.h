#pragma once
// The windows a kit dialog stands in: a borderless popup panel holding the card, and over a parent
// window a dim window covering it in a translucent dark colour. Both ways of showing a dialog (the
// blocking modal run and the non-blocking host) mount and unmount through here, so their placement
// and their hand-back of the keyboard are one rule.
#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "QMMenuKit/Dialog.h"
#include "QMMenuKit/MenuPicker.h"
#include "QMMenuKit/Theme.h"
#include "platform/AppWindow.h"

namespace murmelo {

// sRGB 12/17/23 at opacity 0.52: the dim window's colour and the backdrop's.
QColor qmDimColor();

// A plain view filled with the dim colour, edge to edge.
class QMDialogBackdrop : public QWidget {
public:
    explicit QMDialogBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Covers the parent while a dialog is up. It may become key (a click on the dimmed parent lands on
// it), and then hands the keyboard straight back to its key target on a later turn of the main loop.
class QMDimWindow : public platform::AppWindow {
public:
    explicit QMDimWindow(platform::Rect contentRect);
    ~QMDimWindow() override;
    bool canBecomeKey() const { return true; }
    // Weak: answers none once the target window is gone.
    platform::AppWindow* keyTarget() const;
    void setKeyTarget(platform::AppWindow* w) { keyTarget_ = w; }
    void becomeKey() override;
    // Take this frame (the parent's, after it changed size) and draw again.
    void cover(const platform::Rect& frame);
    QWidget* backdrop() const { return backdrop_.get(); }

private:
    platform::AppWindow* keyTarget_ = nullptr;
    std::unique_ptr<QMDialogBackdrop> backdrop_;
};

namespace QMDialogWindows {
constexpr int normalLevel = 0;
constexpr int modalPanelLevel = 8;
constexpr double hostWidth = 544;  // the card's shadow room on both sides of its widest
constexpr double aboveCentre = 0.08;
constexpr double edgeRoom = 20;

struct Mounted {
    std::unique_ptr<QMPopupPanel> panel;
    std::unique_ptr<QMDimWindow> dim;  // none without a parent
};
// The card as both paths wrap it: padded by its shadow room, 544 wide and centred, its natural height,
// with the style and colour scheme set (nothing else of the presenting view reaches it).
QWidget* hostView(QMDialogContent content, const QMMenuStyle& style, QMColorScheme scheme,
                  std::function<void(const QMDialogResult&)> onResult);
// The visible frame the dialog is placed in: the parent's screen; else the screen under the pointer;
// else the main screen; else 1200 x 800 at the origin.
platform::Rect visibleFrame(const platform::AppWindow* parent);
// Where a panel of `size` goes: 8 % above the middle of the parent's frame (or of the visible frame),
// kept inside the visible frame and 20 points from its top and bottom.
platform::Rect place(double width, double height, const platform::Rect& reference, const platform::Rect& visible);
Mounted mount(QWidget* view, platform::AppWindow* parent, bool childOfParent, int level);
void unmount(QMPopupPanel& panel, QMDimWindow* dim, platform::AppWindow* parent);
// The card inside a mounted host view.
QMDialogCard* cardOf(const QMPopupPanel& panel);
}  // namespace QMDialogWindows

}  // namespace murmelo
