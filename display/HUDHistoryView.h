#pragma once
// The caption panel's drawer of recent dictations, newest first, one row each with a copy button and
// a type-again button. It only reads the history and hands the chosen text to its owner. Positions
// in comments are the drawer's own, y upward.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/TranscriptEntry.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace murmelo {

class HUDIconButton;

class HUDHistoryView : public QWidget {
public:
    static constexpr double rowHeight = 40;
    static constexpr int rowsShown = 6;
    static constexpr double preferredHeight = 270;
    static constexpr int rowsBuilt = 30;
    // When set, the drawer shows these instead of the history file (renders and self-tests).
    static std::optional<std::vector<TranscriptEntry>> fixture;
    // Four built-in entries, timed against the clock's now at each call (a copy made earlier would
    // age with the clock and read "59 min. ago" where "1 hr. ago" was meant).
    static std::vector<TranscriptEntry> sampleEntries();

    explicit HUDHistoryView(const QRectF& frame, QWidget* parent = nullptr);

    std::function<void(const std::string&)> onCopy;
    std::function<void(const std::string&)> onInsert;
    bool dividerOnTop() const { return dividerOnTop_; }
    void setDividerOnTop(bool top);
    // The rows built by the last load (at most 30; the empty-state line is not a row).
    int rowCount() const { return rowCount_; }

    void reload(const std::optional<std::vector<TranscriptEntry>>& entries = std::nullopt);

    // What a row shows, for renders and tests.
    struct RowFace {
        std::string timeLine, textLine, toolTip;
        HUDIconButton* copy = nullptr;
        HUDIconButton* insert = nullptr;
        QLabel* text = nullptr;
    };
    std::vector<RowFace> rows() const;
    std::optional<std::string> emptyLine() const;
    double stackHeight() const;
    QScrollArea* scroll() const { return scroll_; }

    // The time line of an entry at `now`: relative time (short units) and " · not typed" when it was
    // not delivered; empty relative time when the stamp does not read.
    static std::string timeLine(const TranscriptEntry& e, double now);
    static std::string relative(double secondsAgo);
    // The divider's rectangle in the drawer's coordinates (y up).
    QRectF dividerRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* makeRow(const TranscriptEntry& e, double w);
    QLabel* heading_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* stack_ = nullptr;
    bool dividerOnTop_ = false;
    int rowCount_ = 0;
    std::vector<RowFace> rows_;
    QLabel* empty_ = nullptr;
};

}  // namespace murmelo
