#pragma once
// A widget whose whole rectangle takes a click: the action runs when the button is let go inside it,
// so a press dragged off cancels, as a Mac button does. The panes' tabs, rows, chips and symbol
// buttons are all made from it.
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace murmelo {

template <class Base>
class ClickableOf : public Base {
public:
    explicit ClickableOf(std::function<void()> onClick) : onClick_(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (this->rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

using Clickable = ClickableOf<QWidget>;
using ClickLabel = ClickableOf<QLabel>;

}  // namespace murmelo
