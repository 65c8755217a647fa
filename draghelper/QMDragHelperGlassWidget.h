#pragma once
// Draws a `QMDragHelperGlass` at the glass style's 380 by 84 points; the whole strip is the drag
// handle, so every press goes to the file drag source lying over it. Main thread only.
#include "draghelper/QMDragHelperGlass.h"
#include "draghelper/QMFileDragSourceView.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace murmelo {

class QMDragHelperGlassWidget : public QWidget {
public:
    static constexpr int width = 380, height = 84;

    explicit QMDragHelperGlassWidget(QMDragHelperGlass glass, QWidget* parent = nullptr);
    ~QMDragHelperGlassWidget() override;

    QMDragHelperGlass& glass() { return glass_; }
    QMFileDragSourceView& dragSource() { return *dragSource_; }
    static QRectF strip();  // the glass, below the clear top band
    static QRectF icon();
    QRectF badgeBox(double sinceBob = 0) const;

    QImage render(double scale = 2, double sinceBob = 0) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void paint(QPainter& p, double sinceBob) const;
    platform::MouseEvent toEvent(platform::AppEventType type, QPointF at) const;
    QMDragHelperGlass glass_;
    std::unique_ptr<QMFileDragSourceView> dragSource_;
    uint64_t observer_ = 0;
};

}  // namespace murmelo
