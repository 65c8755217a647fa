#pragma once
// The three-segment polish level control (Every word, Light, Full) of both polish cards. It never
// changes its own level: a click or an arrow key hands the chosen level to `set`, and the owner writes
// it and draws the control again. Main thread only.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "polish/PolishLevel.h"

namespace murmelo {

class PolishSegments : public QWidget {
public:
    static constexpr double controlWidth = 252;
    static constexpr double padding = 3;
    static constexpr double spacing = 2;
    static constexpr double minSegmentHeight = 32;
    static constexpr double fontSize = 12;

    PolishSegments(std::string label, PolishLevel level, std::function<void(PolishLevel)> set, bool dark = false,
                   QWidget* parent = nullptr);

    const std::string& label() const { return label_; }
    PolishLevel level() const { return level_; }
    bool focused() const { return focused_; }
    size_t count() const;
    std::string title(size_t index) const;
    std::string tooltip(size_t index) const;
    QRectF segmentRect(size_t index) const;
    // A click on segment `index`, the selected one included.
    void click(size_t index);
    // The arrow keys' move: wraps round at both ends; nothing when `level` is not among the cases.
    void step(int delta);

    // For accessibility: one element labelled `label` holding the segments, the selected one marked.
    struct Segment {
        std::string title;
        bool selected;
    };
    std::vector<Segment> accessibilitySegments() const;
    // Titles that do not fit their segment on one line (the no-clipped-text check).
    std::vector<std::string> cutTitles() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

private:
    std::optional<size_t> segmentAt(QPointF p) const;
    double height_() const;
    std::string label_;
    PolishLevel level_;
    std::function<void(PolishLevel)> set_;
    bool dark_;
    bool focused_ = false;
    std::optional<size_t> pressed_;
};

}  // namespace murmelo
