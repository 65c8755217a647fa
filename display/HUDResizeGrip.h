#pragma once
// The small hot areas along the panel's edges and corners that start resizes; the bottom-right one
// may draw a mark. A double click on a corner makes the panel fill the screen or brings it back.
#include <QWidget>

#include <functional>
#include <memory>

#include "display/HUDResizer.h"
#include "platform/Event.h"
#include "platform/Pointer.h"

namespace murmelo {

class HUDResizeGrip : public QWidget {
public:
    HUDResizeGrip(HUDEdges edges, std::shared_ptr<HUDResizer> resizer, QWidget* parent = nullptr);

    const HUDEdges edges;
    const std::shared_ptr<HUDResizer> resizer;
    std::function<void()> onToggleFill;
    bool drawsGrip = false;

    platform::Cursor::Shape cursorShape() const;
    void pointerEntered();
    void pointerExited();
    void mouseDown(const platform::MouseEvent& e);
    void mouseDragged();
    // `pointerInside`: whether the pointer is still over the grip at the release.
    void mouseUp(bool pointerInside);

    bool isAccessibilityElement() const { return drawsGrip; }
    std::string accessibilityLabel() const { return "Make the panel fill the screen, or back"; }
    bool accessibilityPress();

    void paint(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
};

}  // namespace murmelo
