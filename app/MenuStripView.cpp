/*
 * Lays out the command strip's verb regions left to right from the measured widths of their
 * labels, then a gear region pinned to the right edge, all kept in y-up strip coordinates. Qt's
 * mouse, enter and tool-tip events are flipped into those coordinates by up() and fed to hit(),
 * which drives the hover index, the tool-tip text and the click dispatch. Each hover change counts
 * a redraw and schedules a repaint. paintEvent draws the band, the hover plate, the labels or the
 * gear, and a footer whose left text is shortened to fit around the right one. The preview methods
 * set the same hover state without a pointer.
 */
#include "app/MenuStripView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariant>

#include <cmath>

#include "app/MenuInk.h"
#include "platform/Symbols.h"

namespace murmelo {

using namespace MenuBarMenu;

// Each verb's plate starts 6 before its label and is 12 wider than it. x starts at 16 and advances
// by the label width plus 18, so a 40-wide label gets the plate 10..62 and the next plate starts
// at 68, leaving a 6-point gap. Every region sits 23 to 43 above the bottom edge.
MenuStripView::MenuStripView(double width, const std::vector<StripVerb>& verbs, const StripGear& gear,
                             std::weak_ptr<platform::MenuTarget> target, std::optional<std::string> update)
    : target_(std::move(target)), update_(std::move(update)) {
    setGeometry(0, 0, int(width), int(height));
    setMouseTracking(true);
    double x = 16;
    for (const auto& v : verbs) {
        const double w = textWidth(v.label, 11.5, QFont::Medium);
        regions_.push_back({v.label, v.help, v.action, QRectF(x - 6, 23, w + 12, 20), false});
        x += w + 18;
    }
    // The gear is appended last, so hit() tests it after every verb. It is 24 wide and starts 38
    // in from the right edge, and its name serves as both label and tool tip.
    regions_.push_back({gear.name, gear.name, gear.action, QRectF(width - 38, 23, 24, 20), true});
    // The "menuDump" property holds the regions in order, with the gear marked, plus the update
    // note or its absence, as one text that can be read off the widget.
    std::string dump = "strip:";
    for (const auto& r : regions_)
        dump += " " + std::string(r.isGear ? "gear " : "") + r.label + " (" + r.help + ") -> " + r.action + ";";
    dump += update_ ? " note " + *update_ : " no note";
    setProperty("menuDump", QString::fromStdString(dump));
}

// A function-local static holding a replaceable predicate. Because the reference is returned, a
// caller can swap the symbol lookup that paintEvent uses, and the swap lasts for the whole
// process.
std::function<bool(const std::string&)>& MenuStripView::hasSymbol() {
    static std::function<bool(const std::string&)> f = [](const std::string& name) { return platform::Symbols::has(name); };
    return f;
}

QSize MenuStripView::sizeHint() const { return QSize(width(), int(height)); }

std::vector<QRectF> MenuStripView::toolTipRects() const {
    std::vector<QRectF> out;
    for (const auto& r : regions_) out.push_back(r.rect);
    return out;
}

// Returns the index of the first region, in layout order, whose rectangle contains the point. A
// point between regions returns nothing.
std::optional<int> MenuStripView::hit(QPointF p) const {
    for (size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i].rect.contains(p)) return int(i);
    return std::nullopt;
}

void MenuStripView::setHovered(std::optional<int> h) {
    // An unchanged hover returns early, so moves inside one region neither count a redraw nor
    // repaint.
    if (h == hovered_) return;
    hovered_ = h;
    ++redraws_;
    update();
}

void MenuStripView::mouseMoved(QPointF p) { setHovered(hit(p)); }
void MenuStripView::mouseExited() { setHovered(std::nullopt); }

void MenuStripView::mouseUp(QPointF p) {
    const auto h = hit(p);
    if (!h) return;  // between regions: the menu stays open
    // The enclosing menu stops tracking first, and the action is only queued for a later loop turn
    // with the weak target. That way the action runs after the menu has closed.
    if (platform::MenuItem* item = platform::enclosingMenuItem(this); item && item->menu) item->menu->cancelTracking();
    platform::Actions::sendLater(regions_[size_t(*h)].action, target_, this);
}

std::string MenuStripView::toolTip(QPointF p) const {
    const auto h = hit(p);
    return h ? regions_[size_t(*h)].help : std::string();
}

// The gear's label is its name, so passing that name previews the gear too. A name that matches no
// region clears the hover.
void MenuStripView::previewHover(const std::string& name) {
    for (size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i].label == name) return setHovered(int(i));
    setHovered(std::nullopt);
}

void MenuStripView::previewHoverGear() {
    for (size_t i = 0; i < regions_.size(); ++i)
        if (regions_[i].isGear) return setHovered(int(i));
    setHovered(std::nullopt);
}

// The update note when there is one, else the fixed maker line.
std::string MenuStripView::footerRight() const { return update_ ? *update_ : std::string("Norvane Studios"); }

std::string MenuStripView::footerLeft() const {
    // The left text gets the strip width minus the 14-point right margin, the right text's width,
    // a 10-point gap and the 16-point left margin. At width 300 with an 80-wide right text, that
    // leaves 180.
    const double w = textWidth(footerRight(), 10);
    const std::string line = "Murmelo " + appVersion() + " (" + appBuild() + ")";
    return fit(line, width() - 14 - w - 10 - 16, 10);
}

void MenuStripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double H = height, W = width();
    MenuCanvas c{p, H, isDark(this)};
    p.fillRect(QRectF(0, 0, W, H), c.color(MenuInk::bandFill()));
    p.setPen(QPen(c.color(MenuInk::hairline()), 1));
    // H - 0.5 flips to a Qt y of 0.5, so the hairline runs along the strip's top edge.
    p.drawLine(QPointF(0, c.qy(H - 0.5)), QPointF(W, c.qy(H - 0.5)));
    for (size_t i = 0; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        // The Qt top of a region is its up-coordinate top (y + height) flipped. For example, 23 +
        // 20 = 43 becomes 48 - 43 = 5.
        const QRectF qt(r.rect.x(), c.qy(r.rect.y() + r.rect.height()), r.rect.width(), r.rect.height());
        if (hovered_ && *hovered_ == int(i)) {
            p.setPen(QPen(c.color(MenuInk::hoverEdge()), 1));
            p.setBrush(c.color(MenuInk::hoverFill()));
            // The 0.5 inset puts the 1-point edge on whole pixels inside the region.
            p.drawRoundedRect(qt.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        if (r.isGear) {
            const QColor ink = c.color(MenuInk::caption());
            if (hasSymbol()("gearshape")) {
                platform::Symbols::draw(p, "gearshape", qt, 13, ink, false);
            } else {
                // The drawn gear: a ring, eight spokes and a hub.
                const QPointF ctr = qt.center();
                QPen pen(ink, 1.6);
                pen.setCapStyle(Qt::RoundCap);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(ctr, 5.5, 5.5);
                for (int k = 0; k < 8; ++k) {
                    const double a = k * M_PI / 4;
                    p.drawLine(QPointF(ctr.x() + 5.5 * std::cos(a), ctr.y() - 5.5 * std::sin(a)),
                               QPointF(ctr.x() + 7.7 * std::cos(a), ctr.y() - 7.7 * std::sin(a)));
                }
                p.setPen(Qt::NoPen);
                p.setBrush(ink);
                p.drawEllipse(ctr, 1.6, 1.6);
            }
        } else {
            const double lw = textWidth(r.label, 11.5, QFont::Medium);
            // The label is centred horizontally. Its line box starts 7 below the region's centre,
            // which is 33 up, so the box starts at 26.
            text(c, r.label, r.rect.center().x() - lw / 2, r.rect.center().y() - 7, 11.5, QFont::Medium, MenuInk::accent());
        }
    }
    const std::string right = footerRight();
    const double w = textWidth(right, 10);
    // The right footer takes the accent colour only when an update note is shown.
    text(c, right, W - 14 - w, 8, 10, QFont::Normal, update_ ? MenuInk::accent() : MenuInk::caption());
    text(c, footerLeft(), 16, 8, 10, QFont::Normal, MenuInk::caption());
}

void MenuStripView::mouseMoveEvent(QMouseEvent* e) { mouseMoved(up(e->position())); }
void MenuStripView::mouseReleaseEvent(QMouseEvent* e) { mouseUp(up(e->position())); }
void MenuStripView::leaveEvent(QEvent*) { mouseExited(); }

bool MenuStripView::event(QEvent* e) {
    // Entering sets the hover from the entry position at once, and the event still reaches
    // QWidget::event below.
    if (e->type() == QEvent::Enter) {
        if (auto* en = static_cast<QEnterEvent*>(e)) mouseMoved(up(en->position()));
    } else if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const std::string tip = toolTip(up(help->pos()));
        // A point between regions hides any tip already shown. Returning true keeps Qt's default
        // tool-tip handling out.
        if (tip.empty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
        return true;
    }
    return QWidget::event(e);
}

}  // namespace murmelo
