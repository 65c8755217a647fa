#pragma once
// The status menu's rows: a custom-drawn row view hosted in a menu item (hover plate, inert rows,
// a click that closes the menu and sends the item's action on the next loop turn), and the row
// builders with their geometry, fonts and colours, and the text and key-cap drawing they share.
//
// Coordinates follow the menu's own convention: y grows upwards from the row's bottom edge, and a
// text's point is the lower-left corner of its line box. MenuCanvas turns them into Qt's.
#include <QFont>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/Theme.h"
#include "app/MenuInk.h"
#include "platform/Menu.h"

class QPainter;

namespace murmelo {

class MenuStripView;

// Where a row draws: the painter, the row's height (for flipping y) and its appearance.
struct MenuCanvas {
    QPainter& p;
    double height;
    bool dark;
    double qy(double y) const { return height - y; }  // a y of ours to Qt's
    QColor color(const MenuColor& c) const;
};

class MenuRowView : public QWidget {
public:
    using Render = std::function<void(MenuCanvas&, const QRectF& bounds, bool highlighted)>;
    MenuRowView(double height, double width, Render render);

    bool enabled = true;
    bool inert = false;
    bool previewHighlight = false;

    double rowHeight() const { return height_; }
    QSize sizeHint() const override;
    // Whether the row draws its hover plate now.
    bool highlighted() const;
    // The release of a click on the row.
    void mouseUp();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    Render render_;
    double height_;
};

namespace MenuBarMenu {

inline constexpr double width = 300;
inline constexpr double pad = 16;

// Whether a view is drawn in the dark appearance: the nearest enclosing widget that names one
// (the "menuDark" property), else the system's.
bool isDark(const QWidget* view);

std::map<std::string, QImage>& markCache();
std::string appVersion();
std::string appBuild();

struct TextAttrs {
    QFont font;
    QMColor color;
};
// The system font of a size and weight (DejaVu stands in; medium and semibold fall back as it allows),
// switched to the serif design when asked; kern spaces the letters.
QFont font(double size, QFont::Weight weight, bool serif = false, double kern = 0);
TextAttrs attrs(double size, QFont::Weight weight, const QMColor& color, bool serif = false, double kern = 0);
void text(MenuCanvas& c, const std::string& s, double x, double y, double size, QFont::Weight weight,
          const MenuColor& color, bool serif = false, double kern = 0);
double textWidth(const std::string& s, double size, QFont::Weight weight = QFont::Normal, double kern = 0);
// The text shortened with "…" to a width (a text that fits comes back unchanged).
std::string fit(const std::string& s, double into, double size, QFont::Weight weight = QFont::Normal);
// A chord cut into key-cap labels: each modifier symbol a cap of its own, other characters gathered.
std::vector<std::string> split(const std::string& chord);
// The width of one cap for a label: its text plus 10, at least 17.
double capWidth(const std::string& label);
void keys(MenuCanvas& c, const std::string& chord, double rightEdgeAt, double midY, bool dim);
// The app mark into a rectangle, rendered once per appearance and width and kept.
void drawMark(MenuCanvas& c, const QRectF& rectUp);

// Row builders; each row is 300 points wide.
std::shared_ptr<MenuRowView> header(const std::string& subtitle);
std::shared_ptr<MenuRowView> troubleRow(const std::string& title, const std::string& detail);
std::shared_ptr<MenuRowView> actionRow(const std::string& title, const std::string& chord = "",
                                       const std::optional<std::string>& detail = std::nullopt, bool primary = false);
std::shared_ptr<MenuRowView> sectionLabel(const std::string& title, const std::string& meta = "");
std::shared_ptr<MenuRowView> noteRow(const std::string& text);
std::shared_ptr<MenuRowView> dictationRow(const std::string& time, const std::string& text, bool delivered);
std::shared_ptr<MenuRowView> choiceRow(const std::string& title, bool chosen);
std::shared_ptr<MenuRowView> emptyInvite(const std::string& text);

struct StripVerb {
    std::string label, help, action;
};
struct StripGear {
    std::string name, action;
};
std::shared_ptr<MenuStripView> commandStrip(const std::vector<StripVerb>& verbs, const StripGear& gear,
                                            std::weak_ptr<platform::MenuTarget> target,
                                            std::optional<std::string> update);

}  // namespace MenuBarMenu
}  // namespace murmelo
