#pragma once
// The orb's panel content: it takes every press inside it and tells a drag from a click by where the
// pointer is (the pointer stand-in, screen space), not by the event. A press that wanders less than 4
// points is a click; once 4 points away the panel follows the pointer freely, and the drop's corner is
// reported even when the pointer came back to the start. A right press asks for the menu at once.
#include <QWidget>

#include <functional>

#include "platform/Window.h"

namespace murmelo {

class PolishPanel;

class OrbDragView : public QWidget {
public:
    static constexpr double threshold = 4;

    explicit OrbDragView(QWidget* parent = nullptr);

    std::function<void()> onClick;
    std::function<void()> onMenu;
    std::function<void(platform::Point)> onMoved;
    // The panel the view moves; none: presses are clicks and nothing moves.
    PolishPanel* panel = nullptr;

    bool moved() const { return moved_; }
    // What the mouse handlers do, by button.
    void down();
    void dragged();
    void up();
    void rightDown();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    platform::Point downAt_, startOrigin_;
    bool moved_ = false;
};

}  // namespace murmelo
