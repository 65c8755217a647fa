#pragma once
// The caption panel's content view. It routes the pointer: a press on the words, the symbol or the
// meter moves the panel (through the dragger), a Control-press resizes it from the nearest corner,
// and buttons, grips and text keep their own clicks.
#include <QWidget>

#include <memory>

#include "display/HUDDragger.h"
#include "display/HUDResizer.h"
#include "platform/Event.h"

namespace murmelo {

class CaptionView : public QWidget {
public:
    explicit CaptionView(QWidget* parent = nullptr);

    std::shared_ptr<HUDDragger> dragger;
    std::shared_ptr<HUDResizer> resizer;

    bool acceptsFirstMouse() const { return true; }
    // Who takes a press that the plain hit test gave to `picked` (none: nobody; this view: a move).
    QWidget* hitTarget(QWidget* picked);

    // `inView` is the pointer in this view's coordinates with y upward.
    void mouseDown(const platform::MouseEvent& e, Point inView);
    void mouseDragged(const platform::MouseEvent& e);
    void mouseUp(const platform::MouseEvent& e);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
};

}  // namespace murmelo
