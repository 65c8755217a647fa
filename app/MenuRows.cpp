/*
 * Draws the custom rows of the status-bar menu and carries their text, key-cap and mark helpers.
 * Each row is a MenuRowView holding a render closure; paintEvent draws the hover plate when the
 * row is lit and then hands a MenuCanvas to the closure. The row builders compute their layout
 * from the row's height and width, with y counted upward and turned into Qt's downward coordinates
 * through the canvas. A clicked row closes its enclosing menu and then queues the item's action.
 * Fonts are sized from the primary screen's DPI, and text that is too long is cut on grapheme
 * boundaries.
 */
#include "app/MenuRows.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariant>

#include <algorithm>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "app/MenuStripView.h"
#include "core/MurmeloMark.h"
#include "platform/Bundle.h"
#include "platform/System.h"

namespace murmelo {

QColor MenuCanvas::color(const MenuColor& c) const { return MenuInk::resolve(c, dark).qcolor(); }

// Width and height are fixed at construction, and sizeHint reports the same height. Mouse tracking
// lets the row see the pointer without a button pressed.
MenuRowView::MenuRowView(double height, double width, Render render) : render_(std::move(render)), height_(height) {
    setGeometry(0, 0, int(width), int(height));
    setMouseTracking(true);
}

QSize MenuRowView::sizeHint() const { return QSize(QWidget::width(), int(height_)); }

// A preview highlight always wins. A disabled or inert row is never lit; otherwise the row is lit
// only while its enclosing menu highlights this exact item.
bool MenuRowView::highlighted() const {
    if (previewHighlight) return true;
    if (!enabled || inert) return false;
    const platform::MenuItem* item = platform::enclosingMenuItem(this);
    return item && item->menu && item->menu->highlightedItem() == item;
}

void MenuRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    MenuCanvas c{p, height_, MenuBarMenu::isDark(this)};
    const QRectF bounds(0, 0, QWidget::width(), height_);
    const bool lit = highlighted();
    if (lit) {
        // The plate is inset 5.5 points horizontally and 1.5 vertically, so neighbouring lit rows
        // stay separate. The half-point offsets keep the 1-point edge on whole pixels.
        const QRectF plate = bounds.adjusted(5.5, 1.5, -5.5, -1.5);
        p.setPen(QPen(c.color(MenuInk::hoverEdge()), 1));
        p.setBrush(c.color(MenuInk::hoverFill()));
        p.drawRoundedRect(plate, 7, 7);
    }
    // The closure draws after the plate, so text lies on top of the hover fill.
    render_(c, bounds, lit);
}

void MenuRowView::mouseUp() {
    if (!enabled || inert) return;
    platform::MenuItem* item = platform::enclosingMenuItem(this);
    if (!item || !item->menu) return;
    // Tracking is cancelled before the action is queued, so the menu is closed by the time the
    // action runs.
    item->menu->cancelTracking();  // the menu closes before the action runs
    if (item->action.empty()) return;
    // The action is sent through the menu's own shared pointer to this item, so the queued send
    // keeps the item alive; a row whose item is not found sends nothing.
    for (const auto& shared : item->menu->items())
        if (shared.get() == item) platform::Actions::sendLater(shared);
}

void MenuRowView::mouseReleaseEvent(QMouseEvent*) { mouseUp(); }

void MenuRowView::enterEvent(QEnterEvent*) {
    // The menu moves its highlight with the pointer.
    platform::MenuItem* item = platform::enclosingMenuItem(this);
    // The highlight moves only while the menu is tracking, and the repaint runs either way to pick
    // up the new state.
    if (item && item->menu && item->menu->isTracking()) item->menu->highlight(item);
    update();
}

void MenuRowView::leaveEvent(QEvent*) { update(); }

namespace MenuBarMenu {
namespace {

// Falls back to 96 when there is no GUI application or no primary screen.
double dpi() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen()) return s->logicalDotsPerInchY();
    return 96;
}

// Grapheme boundaries, so a cut never splits a character.
std::vector<std::string> graphemes(const std::string& s) {
    std::vector<std::string> out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot make an iterator, the string is split into single bytes, which can cut a
    // multi-byte character.
    if (U_FAILURE(status)) {
        for (char ch : s) out.emplace_back(1, ch);
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string g;
        // Each piece between two boundaries becomes one UTF-8 string; for example "é" written as e
        // plus a combining accent stays one entry.
        u.tempSubStringBetween(start, end).toUTF8String(g);
        out.push_back(g);
    }
    return out;
}

// Only spaces, tabs and line breaks are trimmed; text that is all whitespace becomes "".
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\n\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\n\r");
    return s.substr(b, e - b + 1);
}

std::shared_ptr<MenuRowView> row(double h, MenuRowView::Render r, const std::string& dump, bool inert = false) {
    auto v = std::make_shared<MenuRowView>(h, width, std::move(r));
    v->inert = inert;
    // The dump names the row kind and content, with " (inert)" added for rows that never highlight
    // or act.
    v->setProperty("menuDump", QString::fromStdString(dump + (inert ? " (inert)" : "")));
    return v;
}

const MenuColor& labelColor() {
    static const MenuColor c = MenuInk::label();
    return c;
}

}  // namespace

// The nearest widget, self first, that carries a "menuDark" property decides; with none, the
// system appearance does.
bool isDark(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        const QVariant v = w->property("menuDark");
        if (v.isValid()) return v.toBool();
    }
    return platform::System::darkAppearance();
}

// Shared for the process, keyed by scheme and width; entries are never removed.
std::map<std::string, QImage>& markCache() {
    static std::map<std::string, QImage> cache;
    return cache;
}

// Without bundle info the version reads "dev" and the build "0".
std::string appVersion() { return platform::Bundle::info("CFBundleShortVersionString").value_or("dev"); }
std::string appBuild() { return platform::Bundle::info("CFBundleVersion").value_or("0"); }

QFont font(double size, QFont::Weight weight, bool serif, double kern) {
    QFont f = QGuiApplication::font();
    if (serif) f.setFamily("DejaVu Serif");  // the system font's serif design stands in as DejaVu Serif
    // Sizes are given in pixels at the screen's DPI: at 96 DPI a size of 13 becomes 9.75 points,
    // which renders 13 pixels tall.
    f.setPointSizeF(size * 72.0 / dpi());
    f.setWeight(weight);
    // Letter spacing changes only for a non-zero kern, so the family's default spacing otherwise
    // stays.
    if (kern != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, kern);
    return f;
}

TextAttrs attrs(double size, QFont::Weight weight, const QMColor& color, bool serif, double kern) {
    return {font(size, weight, serif, kern), color};
}

void text(MenuCanvas& c, const std::string& s, double x, double y, double size, QFont::Weight weight,
          const MenuColor& color, bool serif, double kern) {
    const QFont f = font(size, weight, serif, kern);
    const QFontMetricsF fm(f);
    c.p.setFont(f);
    c.p.setPen(c.color(color));
    // y is the text's bottom in y-up coordinates; subtracting the descent puts the baseline above
    // it so descenders stay inside.
    c.p.drawText(QPointF(x, c.qy(y) - fm.descent()), QString::fromStdString(s));
}

// Measured with the sans font only, so serif text is not measured here.
double textWidth(const std::string& s, double size, QFont::Weight weight, double kern) {
    return QFontMetricsF(font(size, weight, false, kern)).horizontalAdvance(QString::fromStdString(s));
}

// Drops graphemes from the end until the text plus "…" fits. For example, "Meeting notes" into a
// narrow width might become "Meeting…" once the trailing space is trimmed. One grapheme is always
// kept, even if it still overflows.
std::string fit(const std::string& s, double into, double size, QFont::Weight weight) {
    if (textWidth(s, size, weight) <= into) return s;
    std::vector<std::string> chars = graphemes(s);
    std::string cut = s;
    // The first check uses the whole string with the ellipsis, which can only be wider than the
    // string that already failed, so at least one grapheme is dropped.
    while (chars.size() > 1) {
        if (textWidth(cut + "…", size, weight) <= into) break;
        chars.pop_back();
        cut.clear();
        for (const auto& g : chars) cut += g;
    }
    return trimmed(cut) + "…";
}

// Each modifier symbol becomes its own cap, and the characters between modifiers stay together:
// "⌘⇧K" gives ⌘, ⇧, K, and "⌘F12" gives ⌘, F12.
std::vector<std::string> split(const std::string& chord) {
    static const std::vector<std::string> modifiers = {"⌘", "⌥", "⌃", "⇧"};
    std::vector<std::string> caps;
    std::string gathered;
    for (const auto& g : graphemes(chord)) {
        if (std::find(modifiers.begin(), modifiers.end(), g) != modifiers.end()) {
            if (!gathered.empty()) caps.push_back(gathered);
            gathered.clear();
            caps.push_back(g);
        } else {
            gathered += g;
        }
    }
    if (!gathered.empty()) caps.push_back(gathered);
    return caps;
}

// 10 points of padding around the label, at least 17, so a one-symbol cap is never narrower than
// it is tall.
double capWidth(const std::string& label) { return std::max(textWidth(label, 10.5, QFont::Medium) + 10, 17.0); }

void keys(MenuCanvas& c, const std::string& chord, double rightEdgeAt, double midY, bool dim) {
    const auto caps = split(chord);
    // An empty chord draws no caps.
    if (caps.empty()) return;
    double total = 0;
    for (const auto& cap : caps) total += capWidth(cap);
    // The caps are right-aligned with 3-point gaps. For example, two 17-point caps ending at W −
    // 14 start at W − 14 − 34 − 3 = W − 51.
    double x = rightEdgeAt - total - 3 * double(caps.size() - 1);
    const QFont f = font(10.5, QFont::Medium);
    const QFontMetricsF fm(f);
    for (const auto& cap : caps) {
        const double w = capWidth(cap);
        // The cap in our coordinates: (x, midY - 8, w, 16); Qt's top is the flipped top edge.
        const QRectF rect(x, c.qy(midY + 8), w, 16);
        c.p.setPen(QPen(c.color(dim ? MenuInk::capEdgeQuiet() : MenuInk::capEdge()), 1));
        c.p.setBrush(c.color(dim ? MenuInk::capFillQuiet() : MenuInk::capFill()));
        c.p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
        const double lw = fm.horizontalAdvance(QString::fromStdString(cap));
        const double lh = fm.height();
        // Centred: origin at mid x minus half the width, mid y minus half the height plus 0.5 (y up).
        const double ty = midY - lh / 2 + 0.5;
        c.p.setFont(f);
        c.p.setPen(c.color(MenuInk::caption()));
        c.p.drawText(QPointF(rect.center().x() - lw / 2, c.qy(ty) - fm.descent()), QString::fromStdString(cap));
        x += w + 3;
    }
}

void drawMark(MenuCanvas& c, const QRectF& rectUp) {
    // For example, a dark 24-point mark gets the key "true-24"; a width with a fraction shares the
    // entry of its whole part.
    const std::string key = std::string(c.dark ? "true" : "false") + "-" + std::to_string(int(rectUp.width()));
    auto& cache = markCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        const double size = rectUp.width();
        // The mark is rendered once at twice its size and reused, so later paints only copy the
        // bitmap.
        QImage img(QSize(int(std::ceil(size * 2)), int(std::ceil(size * 2))), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        img.fill(Qt::transparent);
        {
            QPainter mp(&img);
            mp.setRenderHint(QPainter::Antialiasing);
            MurmeloMark(size).paint(mp, QRectF(0, 0, size, size), c.dark);
        }
        it = cache.emplace(key, img).first;
    }
    // rectUp is in y-up coordinates, so its top edge, y + height, is turned into Qt's top.
    c.p.drawImage(QRectF(rectUp.x(), c.qy(rectUp.y() + rectUp.height()), rectUp.width(), rectUp.height()), it->second);
}

std::shared_ptr<MenuRowView> header(const std::string& subtitle) {
    return row(
        58,
        [subtitle](MenuCanvas& c, const QRectF& b, bool) {
            const double H = b.height(), W = b.width();
            // The mark's bottom sits 17 points above the row's bottom, and the title and subtitle
            // start at x 46, just right of it.
            drawMark(c, QRectF(14, H - 41, 24, 24));
            text(c, "Murmelo", 46, H - 35, 16, QFont::DemiBold, labelColor(), true);
            // The subtitle gets the row width less its 46-point indent and 12 points of margin.
            text(c, fit(subtitle, W - 58, 10.5), 46, H - 52, 10.5, QFont::Normal, MenuInk::caption());
        },
        "header: " + subtitle, true);
}

std::shared_ptr<MenuRowView> troubleRow(const std::string& title, const std::string& detail) {
    return row(
        46,
        [title, detail](MenuCanvas& c, const QRectF& b, bool) {
            const double H = b.height(), W = b.width();
            // Title and detail share the same 14-point margins on both sides, and the title is
            // drawn in the accent colour.
            text(c, fit(title, W - 28, 12.5, QFont::DemiBold), 16, H - 23, 12.5, QFont::DemiBold, MenuInk::accent());
            text(c, fit(detail, W - 28, 10.5), 16, H - 39, 10.5, QFont::Normal, MenuInk::caption());
        },
        "trouble: " + title + " | " + detail);
}

std::shared_ptr<MenuRowView> actionRow(const std::string& title, const std::string& chord,
                                       const std::optional<std::string>& detail, bool primary) {
    // A detail line makes the row 42 points tall instead of 30.
    const double h = detail ? 42 : 30;
    return row(
        h,
        [title, chord, detail, primary](MenuCanvas& c, const QRectF& b, bool) {
            const double H = b.height(), W = b.width();
            // Without a detail the title is centred vertically (7.5 is half its box); with one it
            // sits near the top.
            const double y = detail ? H - 21 : H / 2 - 7.5;
            const QFont::Weight weight = primary ? QFont::Medium : QFont::Normal;
            // A chord reserves 90 points on the right for its caps, compared with 30 without one.
            text(c, fit(title, chord.empty() ? W - 30 : W - 90, 13, weight), 16, y, 13, weight, labelColor());
            // The caps are centred on the title's middle and dimmed on rows that are not primary.
            keys(c, chord, W - 14, y + 7.5, !primary);
            if (detail) text(c, fit(*detail, W - 30, 10.5), 16, H - 36, 10.5, QFont::Normal, MenuInk::caption());
        },
        "action: " + title + (chord.empty() ? "" : " [" + chord + "]") + (detail ? " | " + *detail : "") +
            (primary ? " (primary)" : ""));
}

std::shared_ptr<MenuRowView> sectionLabel(const std::string& title, const std::string& meta) {
    std::string upper;
    // Uppercased through ICU, so letters outside ASCII change case too.
    icu::UnicodeString::fromUTF8(title).toUpper().toUTF8String(upper);
    return row(
        26,
        [upper, meta](MenuCanvas& c, const QRectF& b, bool) {
            const double mid = b.height() / 2, W = b.width();
            text(c, upper, 16, mid - 7, 9.5, QFont::DemiBold, MenuInk::accent(), false, 1.4);
            if (!meta.empty())
                text(c, meta, W - 14 - textWidth(meta, 10), mid - 7, 10, QFont::Normal, MenuInk::caption());
        },
        "section: " + upper + (meta.empty() ? "" : " | " + meta), true);
}

std::shared_ptr<MenuRowView> noteRow(const std::string& note) {
    return row(
        24,
        [note](MenuCanvas& c, const QRectF& b, bool) {
            text(c, fit(note, b.width() - 30, 11), 16, b.height() / 2 - 7, 11, QFont::Normal, MenuInk::caption());
        },
        "note: " + note, true);
}

std::shared_ptr<MenuRowView> dictationRow(const std::string& time, const std::string& body, bool delivered) {
    std::string oneLine = body;
    // Line breaks become spaces so the dictation fits one row.
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    return row(
        28,
        [time, oneLine, delivered](MenuCanvas& c, const QRectF& b, bool) {
            const double mid = b.height() / 2, W = b.width();
            // Monospaced digits: DejaVu Sans's digits are already of one width.
            text(c, time, 16, mid - 6.5, 10.5, QFont::Normal, MenuInk::caption());
            // The body runs from x 74 up to this limit; the "not delivered" tag takes its own
            // width plus a 10-point gap from the limit.
            double limit = W - 14;
            if (!delivered) {
                const std::string tag = "not delivered";
                const double tw = textWidth(tag, 9.5);
                text(c, tag, limit - tw, mid - 6, 9.5, QFont::Normal, MenuInk::accent());
                limit -= tw + 10;
            }
            // The time occupies x 16 to 74, so the body's width is the limit minus 74.
            text(c, fit(oneLine, limit - 74, 12.5), 74, mid - 7.5, 12.5, QFont::Normal, labelColor());
        },
        "dictation: " + (time.empty() ? std::string("--") : time) + " | " + oneLine +
            (delivered ? "" : " (not delivered)"));
}

std::shared_ptr<MenuRowView> choiceRow(const std::string& title, bool chosen) {
    auto v = row(
        28,
        [title, chosen](MenuCanvas& c, const QRectF& b, bool) {
            const double mid = b.height() / 2, W = b.width();
            const QFont::Weight weight = chosen ? QFont::Medium : QFont::Normal;
            text(c, fit(title, W - 56, 13, weight), 16, mid - 7.5, 13, weight, labelColor());
            // An unchosen row draws only its title, with the check area left empty.
            if (!chosen) return;
            QPainterPath check;
            // The check's three points span from 26 to 15 points in from the right edge, dipping 4
            // points below the middle and rising 4.5 above it.
            check.moveTo(W - 26, c.qy(mid));
            check.lineTo(W - 22, c.qy(mid - 4));
            check.lineTo(W - 15, c.qy(mid + 4.5));
            QPen pen(c.color(MenuInk::accent()), 1.8);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            c.p.setPen(pen);
            c.p.setBrush(Qt::NoBrush);
            c.p.drawPath(check);
        },
        "choice: " + title + (chosen ? " (chosen)" : ""));
    v->setProperty("accessibilityRole", "menuItem");
    // Screen readers hear ", chosen" after the title of the selected choice.
    v->setAccessibleName(QString::fromStdString(title + (chosen ? ", chosen" : "")));
    return v;
}

std::shared_ptr<MenuRowView> emptyInvite(const std::string& invite) {
    return row(
        26,
        [invite](MenuCanvas& c, const QRectF& b, bool) {
            text(c, fit(invite, b.width() - 30, 12), 16, b.height() / 2 - 7, 12, QFont::Normal, MenuInk::caption());
        },
        "invite: " + invite, true);
}

std::shared_ptr<MenuStripView> commandStrip(const std::vector<StripVerb>& verbs, const StripGear& gear,
                                            std::weak_ptr<platform::MenuTarget> target,
                                            std::optional<std::string> update) {
    // Only the strip's own class handles the verbs, gear, target and update text; the strip gets
    // the same fixed width as every other row.
    return std::make_shared<MenuStripView>(width, verbs, gear, std::move(target), std::move(update));
}

}  // namespace MenuBarMenu
}  // namespace murmelo
