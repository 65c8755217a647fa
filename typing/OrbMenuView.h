#pragma once
// The orb menu's card: a "Murmelo" header and one button per row (symbol, title, detail), a divider
// above a divided row, the hovered enabled row tinted in the accent, on a 280-point card of radius 12.
// A disabled row is greyed and does nothing. Laid out by hand so its fitting height is exact. Main
// thread only.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class OrbMenuView : public QWidget {
public:
    struct Row {
        std::string id;  // fresh for each row made
        std::string symbol, title, detail;
        bool enabled = true;
        std::function<void()> run;
        bool divided = false;
        // With a fresh identifier.
        static Row make(std::string symbol, std::string title, std::string detail, bool enabled,
                        std::function<void()> run, bool divided);
    };

    static constexpr double width = 280;
    static constexpr double inset = 6;
    static constexpr double spacing = 2;
    static constexpr double radius = 12;

    // `done` closes the menu; it runs before a row's action.
    OrbMenuView(int64_t saved, std::vector<Row> rows, std::function<void()> done, bool dark);

    QSizeF fittingSize() const { return size_; }
    const std::vector<Row>& rows() const { return rows_; }
    int64_t saved() const { return saved_; }
    // The row button by index (its accessibility label is the row's title).
    QWidget* rowButton(size_t i) const { return buttons_.at(i); }
    const std::optional<std::string>& hover() const { return hover_; }

    // The pointer entered or left a row. Leaving clears the hover only while it still names that
    // row, so going straight from one row into the next keeps the newer one.
    void enter(const std::string& id);
    void leave(const std::string& id);
    // A click on a row: nothing when it is disabled, else `done` and then the row's action.
    void choose(size_t i);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int64_t saved_;
    std::vector<Row> rows_;
    std::function<void()> done_;
    bool dark_;
    QSizeF size_;
    QRectF headerRect_;
    std::vector<QRectF> dividers_;
    std::vector<QWidget*> buttons_;
    std::optional<std::string> hover_;
};

}  // namespace murmelo
