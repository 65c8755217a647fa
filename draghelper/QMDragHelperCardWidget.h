#pragma once
// Draws a `QMDragHelperCard` at the card style's 460 by 132 points and hands presses on the tile to
// the file drag source lying over it; the pointer over the tile sets `hovering`. Main thread only.
#include "draghelper/QMDragHelperCard.h"
#include "draghelper/QMFileDragSourceView.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace murmelo {

class QMDragHelperCardWidget : public QWidget {
public:
    static constexpr int width = 460, height = 132;

    explicit QMDragHelperCardWidget(QMDragHelperCard card, QWidget* parent = nullptr);
    ~QMDragHelperCardWidget() override;

    QMDragHelperCard& card() { return card_; }
    QMFileDragSourceView& dragSource() { return *dragSource_; }
    // Where the parts sit, in widget coordinates (y down).
    static QRectF backDisc();
    static QRectF arrowBox();
    static QRectF headlineBox();
    static QRectF tile();

    QImage render(double scale = 2, double sinceBob = 0) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    void paint(QPainter& p, double sinceBob) const;
    platform::MouseEvent toEvent(platform::AppEventType type, QPointF at) const;
    QMDragHelperCard card_;
    std::unique_ptr<QMFileDragSourceView> dragSource_;
    uint64_t observer_ = 0;
};

}  // namespace murmelo
