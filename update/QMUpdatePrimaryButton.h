#pragma once
// The Qt button that draws `QMUpdatePrimaryButtonStyle`: a white semibold label on a capsule of the
// legible fill, lighter while pressed; the capsule is the hit area. Main thread only.
#include "update/QMUpdatePrimaryButtonStyle.h"

#include <QAbstractButton>
#include <QImage>

#include <string>

namespace murmelo {

class QMUpdatePrimaryButton : public QAbstractButton {
public:
    QMUpdatePrimaryButton(QMUpdatePrimaryButtonStyle style, const std::string& label, QWidget* parent = nullptr);

    const QMUpdatePrimaryButtonStyle& style() const { return style_; }
    QMUpdatePrimaryButtonStyle::Look look() const { return style_.look(label_, isDown()); }
    QSize sizeHint() const override;

    // The button alone at `scale` device pixels per point on a clear ground.
    static QImage render(const QMUpdatePrimaryButtonStyle& style, const std::string& label, bool pressed, bool dark,
                         double scale = 2);

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QMUpdatePrimaryButtonStyle style_;
    std::string label_;
};

}  // namespace murmelo
