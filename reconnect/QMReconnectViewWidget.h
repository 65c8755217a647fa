#pragma once
// Draws the reconnect window's content (`QMReconnectView::Content`) 540 points wide, the height
// following the rows, and redraws whenever its model publishes a change. A press on a row's fix
// button runs that item's fix through the model; a press on Done runs `onDone`. Its buttons are the
// system's on screen, which an offscreen render cannot draw (it leaves its placeholder there); with
// `drawnButtons` set the view draws every button itself, so a render comes out clean. Main thread only.
#include "reconnect/QMReconnectModel.h"
#include "reconnect/QMReconnectView.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace murmelo {

class QMReconnectViewWidget : public QWidget {
public:
    QMReconnectViewWidget(QMReconnectModel& model, QMReconnectView::Accent accent, std::function<void()> onDone,
                          QWidget* parent = nullptr);
    ~QMReconnectViewWidget() override;

    // Where things sit for one appearance, in points (y down).
    struct Geometry {
        double height = 0;
        std::vector<std::pair<std::string, QRectF>> fixButtons;  // item id -> its button
        std::vector<std::pair<std::string, QRectF>> trailing;    // item id -> its trailing element
        QRectF done;
    };
    Geometry geometry(bool dark) const;

    // Draw every button as the view's own (offscreen renders set it).
    bool drawnButtons = false;

    // The content on its window ground (0.98 light, 0.16 dark) at `scale` pixels per point.
    QImage render(bool dark, double scale = 2) const;
    // One drawn button (title 13 pt, at least `minWidth` wide, 14 padding, 28 high, corner 6), padded
    // `margin` points on every side over white, at `scale` pixels per point.
    static QImage renderDrawnButton(const std::string& title, const platform::Color& fill, const platform::Color& label,
                                    double minWidth, double margin = 20, double scale = 2);

    // A system push button as an offscreen render draws it, padded the same way.
    static QImage renderNativeButton(const std::string& title, double minWidth, double margin = 20, double scale = 2);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    Geometry paint(QPainter* p, bool dark, bool offscreen) const;
    QMReconnectModel& model_;
    QMReconnectView::Accent accent_;
    std::function<void()> onDone_;
    int observer_ = 0;
};

}  // namespace murmelo
