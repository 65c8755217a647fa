#pragma once
// The orb's picture: a circle on the app's ground ringed by a hairline, the "waveform" mark in the
// accent colour, and, while a suggestion waits, a small accent dot at the top trailing corner. Drawn
// with QPainter at any size; main thread only.
#include <QWidget>

#include "typing/MurmeloOrb.h"

namespace murmelo {

class OrbView : public QWidget {
public:
    static constexpr double dot = 10;

    OrbView(const OrbState& state, bool dark, QWidget* parent = nullptr);
    void setWaiting(bool waiting);
    bool waiting() const { return state_.waiting; }
    bool dark() const { return dark_; }
    // The dot's square in view coordinates (y down).
    QRectF dotRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    OrbState state_;
    bool dark_;
};

}  // namespace murmelo
