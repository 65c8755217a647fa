#pragma once
// The drag guide inside the wizard window for lists that must be filled by hand: two instruction
// lines, the app's tile to drag (carrying the running app's bundle), an arrow and a dashed drop zone
// that says the real target is the list in System Settings. The drop zone accepts nothing.
#include "permscreens/QMResolvedBrand.h"

#include <QWidget>

#include <string>

class QMimeData;

namespace murmelo {

class DragGuide : public QWidget {
public:
    DragGuide(QMResolvedBrand brand, std::string appName, QWidget* parent = nullptr);

    static constexpr double tileSide = 52;
    static constexpr double hoverScale = 1.06;
    static constexpr double hoverEase = 0.18;
    static constexpr double dropZoneHeight = 62;

    std::string firstLine() const;
    static std::string secondLine();
    std::string tooltip() const;
    static constexpr const char* tileCaption = "drag me";
    static constexpr const char* dropZoneLabel = "the list in System Settings, not here";

    // The pointer is over the tile (entry and exit set it); a change eases over 0.18 s on the clock.
    bool hovering() const { return hovering_; }
    void setHovering(bool on);
    // The tile's scale now: 1.06 while hovering (1.0 under reduce motion), eased out from the last change.
    double tileScale() const;
    struct Shadow {
        double radius, opacity, offsetY;
    };
    // Radius 9 at 0.2 while hovering, radius 5 at 0.1 otherwise, 3 points down.
    Shadow shadow() const;

    // The drag's data: the file URL of the running app's bundle on disk; empty when it has none.
    static QMimeData* payload();
    QRectF tileRect() const;
    QRectF dropZoneRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool event(QEvent* e) override;

private:
    QMResolvedBrand brand_;
    std::string appName_;
    bool hovering_ = false;
    double changedAt_ = -1e18;
    double fromScale_ = 1;
    QPointF pressAt_;
    bool pressed_ = false;
};

}  // namespace murmelo
