#pragma once
// The what-changed card: a heading with the caller's title, the count line and the legend; one
// wrapping paragraph of the runs (taken-out words struck through in red, added words underlined in
// the accent colour), in a 260-point scroll area only when taller; and the two buttons "Use what I
// said" and "Keep". Drawn in light or dark colours. Main thread only.
#include <QFont>
#include <QScrollArea>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "polish/PolishDiff.h"

namespace murmelo {

// A card button: its title with 16 points of inset on each side, at least 44 by 44, on a rounded
// rectangle; its whole rectangle takes the click.
class CardButton : public QWidget {
public:
    CardButton(std::string title, bool filled, bool dark, std::function<void()> action, QWidget* parent);
    const std::string& title() const { return title_; }
    bool filled() const { return filled_; }
    std::function<void()> action;
    static QFont font();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::string title_;
    bool filled_, dark_, pressed_ = false;
};

class PolishChangesView : public QWidget {
public:
    static constexpr double width = 430;
    static constexpr double textMax = 260;
    static constexpr double target = 44;
    static constexpr double inset = 16;
    static constexpr double rowGap = 12;

    PolishChangesView(std::vector<PolishDiff::Part> parts, std::function<void()> keep, std::function<void()> useMine,
                      std::string title = "What Murmelo changed", bool dark = false);

    const std::vector<PolishDiff::Part>& parts() const { return parts_; }
    const std::string& title() const { return title_; }
    bool dark() const { return dark_; }
    const std::optional<std::string>& countLine() const { return count_; }
    // The paragraph of styled runs, laid out at the card's inner width (398 points).
    QTextDocument& words() { return *words_; }
    // Whether the paragraph stands in the scroll area, and the area (none when it shows in full).
    bool scrolls() const { return scroll_ != nullptr; }
    QScrollArea* scrollArea() const { return scroll_; }
    double paragraphHeight() const;
    CardButton* keepButton() const { return keep_; }
    CardButton* useMineButton() const { return useMine_; }
    QSizeF fittingSize() const;

    // The paragraph's text and its styled runs: separators between runs, as the card shows them.
    static void fill(QTextDocument& doc, const std::vector<PolishDiff::Part>& parts, bool dark);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double headerHeight() const;
    void place();
    std::vector<PolishDiff::Part> parts_;
    std::string title_;
    bool dark_;
    std::optional<std::string> count_;
    std::unique_ptr<QTextDocument> words_;
    QWidget* paragraph_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    CardButton* useMine_ = nullptr;
    CardButton* keep_ = nullptr;
};

}  // namespace murmelo
