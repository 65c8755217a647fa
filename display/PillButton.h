#pragma once
// The round buttons at the ends of the ribbon pill: a cross that cancels and a check mark that
// finishes. Hover and press feedback, a dimmed state in which it does nothing, an accessible name.
#include <QWidget>

#include <functional>
#include <string>

namespace murmelo {

class PillButton : public QWidget {
public:
    enum class Kind { cancel, confirm };

    PillButton(Kind kind, double size, QWidget* parent = nullptr);

    const Kind kind;
    std::function<void()> action;
    bool dimmed() const { return dimmed_; }
    void setDimmed(bool d);
    bool hover() const { return hover_; }
    bool pressed() const { return pressed_; }
    // The button's own opacity (the pill fades it during morphs); below 0.05 it takes no clicks.
    double opacity() const { return opacity_; }
    void setOpacity(double a);
    bool takesClicks() const { return opacity_ >= 0.05 && isVisible(); }

    // Pointer handling, also reached from Qt's events. `releaseAt` is in the button's own
    // coordinates.
    void pointerEntered();
    void pointerExited();
    void mouseDown();
    void mouseUp(QPointF releaseAt);

    std::string accessibilityLabel() const;
    // Runs the action and answers true, unless dimmed.
    bool accessibilityPress();

    double discDiameter() const;
    void paint(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool dimmed_ = false, hover_ = false, pressed_ = false;
    double opacity_ = 1;
};

}  // namespace murmelo
