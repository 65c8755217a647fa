#pragma once
// The waiting arc drawn: 13 by 13, turned by the angle its model computes from the clock. While it
// turns it asks for a repaint about 30 times a second on the main run loop; under reduce motion it
// stands still and asks for none.
#include "permscreens/WaitingArc.h"

#include "platform/RunLoop.h"

#include <QWidget>

#include <optional>

namespace murmelo {

class WaitingArcWidget : public QWidget {
public:
    explicit WaitingArcWidget(WaitingArc arc, QWidget* parent = nullptr);
    ~WaitingArcWidget() override;

    const WaitingArc& arc() const { return arc_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void stopFrames();
    WaitingArc arc_;
    std::optional<platform::RunLoop::TimerId> frames_;
};

}  // namespace murmelo
