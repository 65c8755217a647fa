#pragma once
// The display's small custom-drawn button: a square symbol button or a rounded button with a short
// title. Hover and pressed looks, acts on the first click, lets clicks through while hidden or faded,
// and is an accessibility button. Chips of other areas draw it on a dark ground (onDark) and lower
// its drawn shape (drawInsetY).
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace murmelo {

class HUDIconButton : public QWidget {
public:
    HUDIconButton(std::optional<std::string> symbol, std::optional<std::string> title, std::string help, double side,
                  QWidget* parent = nullptr);

    std::function<void()> action;
    const std::optional<std::string>& symbol() const { return symbol_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::string& help() const { return help_; }
    bool hover() const { return hover_; }
    bool pressed() const { return pressed_; }
    bool onDark() const { return onDark_; }
    void setOnDark(bool d);
    double drawInsetY() const { return drawInsetY_; }
    void setDrawInsetY(double inset);
    double titleSide() const { return titleSide_; }
    double opacity() const { return opacity_; }
    void setOpacity(double a);

    // The symbol's point size: half the side, rounded half away from zero.
    double symbolPointSize() const;
    QColor symbolTint() const;
    QFont titleFont() const;
    double fittingWidth() const;

    // The view hit by a point in the parent's coordinates: this button, or none.
    QWidget* hitTest(QPointF inParent) const;

    void pointerEntered();
    void pointerExited();
    void mouseDown();
    void mouseUp(QPointF releaseAt);  // in the button's own coordinates

    // The drawn shape and its corner radius.
    QRectF shape() const;
    double cornerRadius() const;
    std::string accessibilityLabel() const;
    bool accessibilityPress();

    void paint(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::optional<std::string> symbol_;
    std::optional<std::string> title_;
    std::string help_;
    bool hover_ = false, pressed_ = false, onDark_ = false;
    double drawInsetY_ = 0;
    double titleSide_;
    double opacity_ = 1;
};

}  // namespace murmelo
