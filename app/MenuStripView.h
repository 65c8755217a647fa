#pragma once
// The command strip at the foot of the status menu: a band of short verbs and a gear in one menu
// item, with its own hit testing, hover plates, tool tips and click dispatch, and a footer with the
// app's version and an update note (or the maker's line).
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MenuRows.h"
#include "platform/Menu.h"

namespace murmelo {

class MenuStripView : public QWidget {
public:
    static constexpr double height = 48;

    struct Region {
        std::string label;
        std::string help;
        std::string action;
        QRectF rect;  // y up from the strip's bottom edge
        bool isGear = false;
    };

    MenuStripView(double width, const std::vector<MenuBarMenu::StripVerb>& verbs, const MenuBarMenu::StripGear& gear,
                  std::weak_ptr<platform::MenuTarget> target, std::optional<std::string> update);

    const std::vector<Region>& regions() const { return regions_; }
    const std::optional<std::string>& updateNote() const { return update_; }
    std::optional<int> hovered() const { return hovered_; }
    // The rectangles registered for tool tips (one per region, in order).
    std::vector<QRectF> toolTipRects() const;
    int redraws() const { return redraws_; }

    // Points in the strip's own coordinates (y up).
    std::optional<int> hit(QPointF p) const;
    void mouseMoved(QPointF p);
    void mouseExited();
    void mouseUp(QPointF p);
    std::string toolTip(QPointF p) const;
    void previewHover(const std::string& name);
    void previewHoverGear();

    QSize sizeHint() const override;

    // Whether the symbol set has a named symbol; the drawn gear stands in when it has not.
    static std::function<bool(const std::string&)>& hasSymbol();
    // The footer's left text, shortened to leave room for the right one.
    std::string footerLeft() const;
    std::string footerRight() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;

private:
    void setHovered(std::optional<int> h);
    QPointF up(QPointF qt) const { return {qt.x(), double(QWidget::height()) - qt.y()}; }
    std::vector<Region> regions_;
    std::weak_ptr<platform::MenuTarget> target_;
    std::optional<std::string> update_;
    std::optional<int> hovered_;
    int redraws_ = 0;
};

}  // namespace murmelo
