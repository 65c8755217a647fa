#pragma once
// Draws a `QMUpdateToastView` at exactly its ideal size: the row on the material, clipped to the
// rounded rectangle. A press on the link opens the release notes; a press on the close button runs
// `onClose`; the pointer entering and leaving goes to `onHover`. Main thread only.
#include "update/QMUpdateToastView.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace murmelo {

class QMUpdateToastWidget : public QWidget {
public:
    explicit QMUpdateToastWidget(QMUpdateToastView view, QWidget* parent = nullptr);

    const QMUpdateToastView& view() const { return view_; }
    // Where each item of `view().items()` sits, in widget coordinates (y down), in the same order.
    const std::vector<QRectF>& itemRects() const { return rects_; }
    QSize sizeHint() const override { return size_; }

    // The toast alone at `scale` device pixels per point.
    QImage render(bool dark, double scale = 2) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void paint(QPainter& p, bool dark) const;
    QMUpdateToastView view_;
    std::vector<QRectF> rects_;
    QSize size_;
};

}  // namespace murmelo
