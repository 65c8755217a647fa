#pragma once
// The caption's level bar: a rounded track and, above a level of 0.01, a bar from its left edge.
#include <QRectF>
#include <QWidget>

namespace murmelo {

class LevelMeter : public QWidget {
public:
    explicit LevelMeter(QWidget* parent = nullptr);
    double level() const { return level_; }
    void setLevel(double level);  // every assignment redraws

    // The track (bounds inset by 0.5) and the bar for a level (empty at 0.01 or less; never narrower
    // than the track is high).
    static QRectF track(const QRectF& bounds);
    static QRectF bar(const QRectF& bounds, double level);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double level_ = 0;
};

}  // namespace murmelo
