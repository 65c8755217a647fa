#pragma once
// The orb notice's card: a header (the "waveform" mark, the title, a close button), the detail wrapped
// onto as many lines as it needs, and one action button, on a 300-point card of radius 12. Laid out by
// hand so its fitting height is exact. Main thread only.
#include <QWidget>

#include <functional>
#include <string>

namespace murmelo {

class OrbNoticeView : public QWidget {
public:
    static constexpr double width = 300;
    static constexpr double inset = 12;
    static constexpr double spacing = 8;
    static constexpr double closeSide = 20;
    static constexpr double actionHeight = 28;
    static constexpr double radius = 12;

    OrbNoticeView(std::string title, std::string detail, std::string action, std::function<void()> run,
                  std::function<void()> dismiss, bool dark);

    QSizeF fittingSize() const { return size_; }
    const std::string& title() const { return title_; }
    const std::string& detail() const { return detail_; }
    const std::string& action() const { return action_; }
    // The two buttons, for tests and accessibility: "Close" and the action.
    QWidget* closeButton() const { return close_; }
    QWidget* actionButton() const { return actionButton_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string title_, detail_, action_;
    bool dark_;
    QSizeF size_;
    QRectF headerRect_, detailRect_;
    QWidget* close_ = nullptr;
    QWidget* actionButton_ = nullptr;
};

}  // namespace murmelo
