#pragma once
// What both polish cards draw text and icons with: the system font at a point size, a line of text in
// a palette colour (one line, or wrapping onto more), an app icon, a symbol, and the check that no
// text of a laid-out card is cut off. Main thread only.
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "core/Brand.h"
#include "platform/InstalledApps.h"

namespace murmelo::CardText {

// The settings column's inner width: the widest either card is laid out at.
constexpr double settingsWidth = 560;

QFont font(double points, QFont::Weight weight = QFont::Normal, bool serif = false, bool italic = false);
QColor ink(const BrandColor& c);
// A label in the font and colour; `wraps` lets it take more lines instead of being cut.
QLabel* line(const std::string& text, const QFont& font, const BrandColor& color, bool wraps, QWidget* parent = nullptr);

// An app icon drawn resizable into its square; nothing when there is no icon.
class IconView : public QWidget {
public:
    IconView(std::optional<platform::InstalledApps::Icon> icon, double side, QWidget* parent = nullptr);
    bool drawsIcon() const { return icon_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<platform::InstalledApps::Icon> icon_;
};

// A system symbol at a point size in a colour, centred in its square.
class SymbolView : public QWidget {
public:
    SymbolView(std::string name, double side, double points, const BrandColor& color, bool semibold = false,
               QWidget* parent = nullptr);
    const std::string& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string name_;
    double points_;
    QColor color_;
    bool semibold_;
};

// Each text under `root` that does not fit where it was laid out: a one-line label narrower than its
// text, a wrapping label shorter than its lines, a button narrower than its title, or any of them
// reaching outside `root`. Empty when everything shows in full.
std::vector<std::string> clipped(const QWidget& root);

// Lays out `content` at `width` and makes it as tall as its contents ask.
void fit(QWidget& content, double width);

}  // namespace murmelo::CardText
