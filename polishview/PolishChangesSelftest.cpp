/*
 * Checks and pictures for the what-changed card. `selftest` diffs the every-word sample against
 * the full sample and checks that the runs keep every polished word and as many said words, that
 * the summary starts with "Took out", and that each ink pair reaches 4.5:1 while a faint decoy
 * pair falls short. It also checks that a `makePanel` panel cannot become key or main while an
 * ordinary window can, and that `origin` keeps a 430×300 panel inside a 1000×700 frame for
 * rectangles at four edges. `render` draws the card in light and dark colours to PNG files.
 */
#include <QBuffer>
#include <QFile>
#include <QPainter>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "core/Brand.h"
#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "polish/PolishLevel.h"
#include "polishview/PolishChangesPanel.h"
#include "polishview/PolishInk.h"
#include "polishview/RenderBitmap.h"

namespace murmelo {

namespace {

// Splits on single spaces only: runs of spaces yield no empty words, and tabs and line feeds stay
// inside words. Example: "a  b\nc" gives {"a", "b\nc"}.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if (c == ' ') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// Joins the text of every part not of kind `skip`, one space apart. Skipping removed parts
// rebuilds the polished side; skipping added parts rebuilds the said side.
std::string joinedExcept(const std::vector<PolishDiff::Part>& parts, PolishDiff::Kind skip) {
    std::string out;
    for (const auto& p : parts) {
        if (p.kind == skip) continue;
        if (!out.empty()) out += ' ';
        out += p.text;
    }
    return out;
}

// The output is cut off at 31 characters by `snprintf`.
std::string fixed(double v, const char* format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Edges count as inside, so a panel that exactly fills `v` passes.
bool within(const platform::Point& o, QSizeF size, const platform::Rect& v) {
    return o.x >= v.x && o.y >= v.y && o.x + size.width() <= v.x + v.width && o.y + size.height() <= v.y + v.height;
}

}  // namespace

bool PolishChangesPanel::selftest() {
    const std::string said(sample(PolishLevel::everyWord)), polished(sample(PolishLevel::full));
    const auto runs = PolishDiff::parts(said, polished);
    std::vector<std::pair<std::string, bool>> checks;
    // The polished side must match word for word and in order.
    checks.emplace_back("shows-every-polished-word", words(joinedExcept(runs, PolishDiff::Kind::removed)) == words(polished));
    checks.emplace_back("shows-every-said-word",
                        words(joinedExcept(runs, PolishDiff::Kind::added)).size() == words(said).size());
    const auto line = PolishDiff::summary(runs);
    // An `rfind` at position 0 is a starts-with test; an empty summary fails.
    checks.emplace_back("says-how-many", line && line->rfind("Took out", 0) == 0);
    const auto pairs = PolishInk::pairs();
    for (const auto& [label, ratio] : pairs)
        checks.emplace_back("contrast " + label + " " + fixed(ratio, "%.2f"), ratio >= 4.5);
    // A pair known to be faint must fail the same threshold, so a ratio function that always
    // passed would be caught.
    checks.emplace_back("decoy: a faint pair is caught", PolishInk::ratio(Brand::line(false), Brand::ground(false)) < 4.5);
    {
        // The block scope destroys the test panel as soon as it has been checked.
        auto panel = makePanel(new QWidget, QSizeF(100, 100));
        checks.emplace_back("never-key", panel->record()->nonActivating() && !panel->settings().hidesOnDeactivate &&
                                             !panel->canBecomeKey() && !panel->canBecomeMain());
    }
    {
        // The window that was key before is made key again afterwards, but only if it still
        // exists.
        platform::AppWindow ordinary({0, 0, 0, 0}, platform::WindowStyle::titled, false, "NSWindow");
        platform::AppWindow* before = platform::AppWindows::keyWindow();
        ordinary.makeKeyWindow();
        checks.emplace_back("decoy: an ordinary window can become key", ordinary.isKey());
        ordinary.resignKey();
        if (before && platform::AppWindows::exists(before)) before->makeKeyWindow();
    }
    {
        const platform::Rect frame{0, 0, 1000, 700};
        const QSizeF size(430, 300);
        bool all = true;
        // Rectangles near the bottom, near the top (forcing the flip below), and past the left and
        // right edges.
        for (const platform::Rect& b : {platform::Rect{450, 20, 100, 30}, platform::Rect{450, 660, 100, 30},
                                        platform::Rect{-20, 300, 40, 30}, platform::Rect{980, 300, 40, 30}})
            all = within(origin(size, b, frame), size, frame) && all;
        checks.emplace_back("on-screen", all);
    }
    size_t failed = 0;
    // Every failed check prints its own FAIL line, and then no PASS line is printed.
    for (const auto& [name, ok] : checks)
        if (!ok) ++failed, std::cout << "FAIL polish-changes/" << name << "\n";
    if (failed) return false;
    std::ostringstream line1;
    line1 << "PASS polish-changes: " << checks.size() + 3 << " checks; contrast ";
    for (size_t i = 0; i < pairs.size(); ++i)
        line1 << (i ? ", " : "") << pairs[i].first << " " << fixed(pairs[i].second, "%.1f");
    std::cout << line1.str() << "\n";
    return true;
}

bool PolishChangesPanel::render(const std::string& folder) {
    bool ok = true;
    const auto runs = PolishDiff::parts(std::string(sample(PolishLevel::everyWord)), std::string(sample(PolishLevel::full)));
    for (bool dark : {false, true}) {
        // The buttons do nothing here; the card is only drawn.
        PolishChangesView card(runs, [] {}, [] {}, "What Murmelo changed", dark);
        card.setAttribute(Qt::WA_DontShowOnScreen);
        const QSizeF size = card.fittingSize();
        // The width is truncated and the height rounded up, so the last line of text is not cut.
        card.resize(static_cast<int>(size.width()), static_cast<int>(std::ceil(size.height())));
        // Runs the main loop for 0.2 seconds before drawing.
        platform::RunLoop::main().runFor(0.2);
        QImage img = RenderBitmap::make(QSizeF(card.size()));
        // A null bitmap stops both themes at once with a FAIL line.
        if (img.isNull()) {
            std::cout << "FAIL polish-changes render\n";
            return false;
        }
        {
            QPainter p(&img);
            // Only `DrawChildren` is passed, without `DrawWindowBackground`, so only what the card
            // and its children paint lands on the image.
            card.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed encode returns false at once; a failed file write only marks the result and
        // goes on to the next theme.
        if (!img.save(&buffer, "PNG") || png.isEmpty()) return false;
        QFile f(QString::fromStdString(folder + "/polish-changes-" + (dark ? "dark" : "light") + ".png"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(png) != png.size() || !f.flush()) ok = false;
    }
    return ok;
}

}  // namespace murmelo
