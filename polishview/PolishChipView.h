#pragma once
// The after-polish chip: a capsule drawn like the compact recording pill with one short line and up
// to three action buttons (Undo, See changes, Tighten) and a close button, each a 44-point target.
// It hands each press to a callback; its panel, placement and closing belong to PolishChip.
// Main thread only.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/HUDIconButton.h"

namespace murmelo {

class PolishChipView : public QWidget {
public:
    static constexpr double height = 44;  // the chip's height and the least side of every target
    static constexpr double drawn = 26;   // the drawn size of each button inside its target
    static QColor ink();                  // the words: white at 0.92

    // The lines callers put on the chip.
    static constexpr const char* polished = "Murmelo polished this";
    static constexpr const char* corrected = "Murmelo corrected this";
    static constexpr const char* tightened = "Murmelo tightened this";
    static constexpr const char* tightenAsk = "Tighten it?";
    static constexpr const char* tightening = "Tightening\u2026";
    static constexpr const char* keptWords = "Kept your words";

    explicit PolishChipView(std::string words = polished, bool undo = false, bool changes = false, bool tighten = false);

    std::function<void()> onUndo, onChanges, onTighten, onDismiss;
    const std::string& words() const { return words_; }
    const std::string& shape() const { return shape_; }
    HUDIconButton* undo() const { return undo_; }
    HUDIconButton* tighten() const { return tighten_; }
    HUDIconButton* changes() const { return changes_; }
    HUDIconButton* close() const { return close_; }
    double pad() const { return pad_; }
    double gap() const { return gap_; }

    static QFont wordsFont();
    QSizeF preferredSize() const;
    QRectF wordsFrame() const;
    std::vector<std::pair<std::string, QRectF>> targets() const;
    QRectF closeFrame() const;
    // Places the buttons at the fixed metrics; never changes the chip's own size.
    void layout();
    void draw(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double wordsWidth() const;
    double wordsHeight() const;
    std::string words_;
    std::string shape_;
    HUDIconButton* undo_ = nullptr;
    HUDIconButton* tighten_ = nullptr;
    HUDIconButton* changes_ = nullptr;
    HUDIconButton* close_ = nullptr;
    double pad_ = 18;
    double gap_ = 8;
};

}  // namespace murmelo
