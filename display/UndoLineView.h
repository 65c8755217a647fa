#pragma once
// The thin line under the cancelled notice that fills from left to right as the undo time runs out,
// and turns neutral while the pointer holds it. It never takes clicks.
#include <QRectF>
#include <QWidget>

namespace murmelo {

class UndoLineView : public QWidget {
public:
    explicit UndoLineView(QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    void setFraction(double f);
    bool held() const { return held_; }
    void setHeld(bool h);

    // The fill's rectangle inside `r` for a fraction (clamped to 0...1; a negative one draws none).
    static QRectF fill(const QRectF& r, double fraction);
    // Draws the track and the fill into `r` of another view; `onDark` for the pill's dark ground.
    static void draw(QPainter& p, const QRectF& r, double fraction, bool held, bool onDark);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_ = 0;
    bool held_ = false;
};

}  // namespace murmelo
