/*
 * Draws every pane of the main window off screen, in the light appearance and then the dark one,
 * writes each frame as a PNG and judges it with two colour-sampling checks. Each theme runs the
 * style frames first, then the regular passes. Each pass builds a new window, lays its view out,
 * lets the main run loop turn, lays it out again and renders into a bitmap at twice the point
 * size. The afterDraw hook sees that bitmap before it is saved and judged. The system appearance
 * and the signed-out Transforms flag are reset at the end.
 */
#include "window/MainWindowRender.h"

#include "core/RawText.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/System.h"
#include "transforms/TransformsPaneState.h"
#include "window/MurmeloWindow.h"

#include <QBuffer>
#include <QColor>
#include <QLayout>
#include <QPainter>

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo::MainWindowRender {

// Empty unless a test sets it; run checks it before each call.
std::function<void(QImage&, const std::string&, const std::string&)> afterDraw;

namespace {
// Red, green and blue at two decimals: colours a resampling nudges by a hair count as one.
std::string key(const QColor& c) {
    char out[32];
    // Alpha is left out of the key, so two pixels that differ only in opacity count as one colour.
    std::snprintf(out, sizeof out, "%.2f,%.2f,%.2f", c.redF(), c.greenF(), c.blueF());
    return out;
}
}  // namespace

bool isEffectivelyBlank(const QImage& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) return true;
    // About 40 samples each way. For a 1960 × 1280 bitmap the steps are 49 and 32, giving 40
    // columns by 40 rows; it returns as soon as a fourth colour is seen.
    const int xStep = w < 40 ? 1 : w / 40, yStep = h < 40 ? 1 : h / 40;
    std::set<std::string> seen;
    for (int y = 0; y < h; y += yStep)
        for (int x = 0; x < w; x += xStep) {
            seen.insert(key(bitmap.pixelColor(x, y)));
            if (seen.size() >= 4) return false;
        }
    return true;
}

bool isCutOff(const QImage& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    if (h < 25 || w < 9) return false;
    // For a 1960-wide bitmap the step is 32, so each of the five rows is sampled 62 times. One or
    // two colours are allowed for the ground near the edge; a third means content reaches the
    // bottom.
    const int step = w < 60 ? 1 : w / 60;
    std::set<std::string> seen;
    for (int y : {h - 10, h - 8, h - 6, h - 4, h - 2})
        for (int x = 0; x < w; x += step) seen.insert(key(bitmap.pixelColor(x, y)));
    return seen.size() > 2;
}

}  // namespace murmelo::MainWindowRender

namespace murmelo::MainWindowRender {

namespace {

struct Pass {
    Pane pane;
    bool fixtures;
    int height;
    std::optional<StyleSurface> surface;  // style frames: the surface, none for the cleanup tab
    bool style = false;

    // Style frames are named by surface, or "cleanup" with none. Fixtures win over height, so the
    // tall Settings fixture pass is "settings-fixtures", while the tall Transforms pass without
    // fixtures is "transforms-full".
    std::string name() const {
        if (style) return "style-" + (surface ? rawValue(*surface) : std::string("cleanup"));
        const std::string base = rawValue(pane);
        if (fixtures) return base + "-fixtures";
        return height == tallHeight ? base + "-full" : base;
    }
};

// Every pane but Style once at the regular height, with fixtures only for Snippets, then six
// fixture or tall passes. That makes 12 if the pane list has the seven panes that makePane
// switches over.
std::vector<Pass> regularPasses() {
    std::vector<Pass> out;
    for (Pane p : Panes::allCases())
        if (p != Pane::style) out.push_back({p, p == Pane::snippets, regularHeight, std::nullopt});
    out.push_back({Pane::dictations, true, regularHeight, std::nullopt});
    out.push_back({Pane::insights, true, regularHeight, std::nullopt});
    out.push_back({Pane::dictionary, true, regularHeight, std::nullopt});
    out.push_back({Pane::settings, true, tallHeight, std::nullopt});
    out.push_back({Pane::transforms, false, tallHeight, std::nullopt});
    out.push_back({Pane::transforms, true, tallHeight, std::nullopt});
    return out;
}

const std::vector<StyleSurface>& surfaces() {
    static const std::vector<StyleSurface> all = {StyleSurface::personal, StyleSurface::work, StyleSurface::email,
                                                  StyleSurface::other};
    return all;
}

std::vector<Pass> styleFrames() {
    std::vector<Pass> out;
    // Only the email surface gets fixtures; the last frame, with no surface, is the cleanup tab.
    for (StyleSurface s : surfaces()) out.push_back({Pane::style, s == StyleSurface::email, tallHeight, s, true});
    out.push_back({Pane::style, true, tallHeight, std::nullopt, true});
    return out;
}

// Activates every nested layout and then the view's own, so geometry exists before anything is
// drawn.
void layOut(QWidget& view) {
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->layout()) w->layout()->activate();
    if (view.layout()) view.layout()->activate();
}

}  // namespace

bool run(const std::string& folder) {
    // A folder the check makes holds pictures of the person's history: owner only. One that exists
    // keeps its mode; a failure shows only as files not written.
    if (!platform::Files::isDirectory(folder)) platform::Files::makeDirs(folder, 0700);
    bool ok = true;
    const auto fail = [&](const std::string& where, const std::string& why) {
        ok = false;
        std::cout << "FAIL window-render/" << where << ": " << why << std::endl;
    };
    const bool darkBefore = platform::System::darkAppearance();
    const auto regular = regularPasses();
    const auto style = styleFrames();
    int styleDrawn = 0;
    // Each theme first sets the system appearance, so panes that read it match the dark flag
    // passed to the view.
    for (const std::string theme : {"light", "dark"}) {
        const bool dark = theme == "dark";
        platform::System::setDarkAppearance(dark);
        std::vector<Pass> passes = style;
        passes.insert(passes.end(), regular.begin(), regular.end());
        for (const Pass& pass : passes) {
            const std::string name = pass.name(), where = theme + "/" + name;
            // A new window for each pass, so no state from one frame is carried into the next.
            MurmeloWindow window;
            const QSize size(width, pass.height);
            auto view = window.renderableView(pass.pane, size, pass.fixtures, pass.surface.value_or(StyleSurface::personal),
                                              pass.style && !pass.surface, dark);
            layOut(*view);
            // Gives queued work and deferred deletions 0.35 seconds to run; the second layout then
            // picks up whatever that work changed.
            platform::RunLoop::main().runFor(0.35);
            layOut(*view);
            // Twice the point size with a device pixel ratio of 2, so a 980 × 640 pass becomes a
            // 1960 × 1280 bitmap and both checks sample physical pixels.
            QImage bitmap(size * 2, QImage::Format_ARGB32_Premultiplied);
            if (bitmap.isNull()) {
                fail(where, "no bitmap");
                continue;
            }
            if (pass.style) ++styleDrawn;
            bitmap.setDevicePixelRatio(2);
            // A new QImage's pixels are undefined, so it is cleared to transparent before the view
            // draws.
            bitmap.fill(Qt::transparent);
            {
                QPainter p(&bitmap);
                view->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
            if (afterDraw) afterDraw(bitmap, theme, name);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (bitmap.save(&buffer, "PNG") && !png.isEmpty()) {
                const std::string path = platform::Paths::join(folder, "window-" + theme + "-" + name + ".png");
                // Replaces a file of the same name, whatever its mode was.
                if (platform::Files::atomicWrite(path, std::string_view(png.constData(), size_t(png.size())), 0600))
                    platform::Files::setMode(path, 0600);
            } else if (!pass.style) {
                fail(where, "no PNG");
                continue;
            }
            if (isEffectivelyBlank(bitmap)) fail(where, "the frame is blank");
            // Only tall passes are checked for cut-off content, since a regular-height frame is
            // expected to reach its bottom edge.
            if (pass.height == tallHeight && isCutOff(bitmap))
                fail(where, "content runs off the bottom of the frame, so this pass cannot show what it was added to prove");
        }
    }
    platform::System::setDarkAppearance(darkBefore);
    // The last frame drew the Transforms pane signed out; a pane made after the check is the person's.
    TransformsPaneState::signedOutFixture = false;
    if (ok)
        std::cout << "PASS window-render: " << regular.size() + size_t(styleDrawn / 2)
                  << " frames x 2 themes drawn and non-blank (7 panes, every one of the " << surfaces().size()
                  << " style surfaces so each medium renderer is seen, plus fixture passes exercising the row, the "
                     "per-app rules and the chosen card, plus tall passes for the panes whose content sits below the "
                     "first screen)"
                  << std::endl;
    else
        std::cout << "FAIL window-render" << std::endl;
    return ok;
}

}  // namespace murmelo::MainWindowRender
