// The reconnect window drawn: three sample rows in light and dark as 2x PNG files, the connected
// row's green check found where the row ends, no placeholder pixels in a render, and presses on a
// fix button and on Done reaching the model and the window's owner.
#include "reconnect/QMReconnectView.h"
#include "reconnect/QMReconnectViewWidget.h"
#include "platform/Paths.h"
#include "platform/Symbols.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cmath>
#include <string>

using murmelo::QMReconnectItem;
using murmelo::QMReconnectModel;
using murmelo::QMReconnectStatus;
using murmelo::QMReconnectViewWidget;
using V = murmelo::QMReconnectView;

namespace {

// Builds one row whose check calls `done` with `answer` before returning, and whose fix counts
// itself in `fixes` (when one is given) and then finishes, so a test can tell whether a press
// reached that row's fix.
QMReconnectItem sample(std::string id, std::string title, std::string symbol, std::string action, std::string group,
                       QMReconnectStatus answer, std::shared_ptr<int> fixes = nullptr) {
    QMReconnectItem it{.id = id, .title = title, .systemImage = symbol, .actionLabel = action, .group = group};
    it.check = [answer](std::function<void(QMReconnectStatus)> done) { done(answer); };
    it.action = [fixes](std::function<void()> done) {
        // A null counter skips counting, so of the sample rows only the one built with a counter
        // reports its presses.
        if (fixes) ++*fixes;
        done();
    };
    return it;
}

// Three rows in two groups: a connected account, a second account that needs action and has a long
// label, and a permission that needs action with no label. Only the third row carries the shared
// fix counter.
std::vector<QMReconnectItem> sampleRows(std::shared_ptr<int> fixes = nullptr) {
    return {sample("account", "Norvane Account", "person.crop.circle", "Sign In", "Accounts",
                   QMReconnectStatus::connected("Signed in with kim@example.com")),
            sample("google", "Google Calendar", "calendar", "Open", "Accounts",
                   QMReconnectStatus::needsAction("Opened on this Mac at 2:46pm. Confirm once it works")),
            sample("ax", "Accessibility", "accessibility", "Allow", "Permissions", QMReconnectStatus::needsAction(), fixes)};
}

// Converting to RGBA8888 always hands placeholderPixels 8-bit, 4-sample, interleaved pixels. The
// stride is the image's own bytesPerLine, which can be larger than width × 4.
std::optional<size_t> placeholderCount(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return V::placeholderPixels({rgba.width(), rgba.height(), 8, 4, false, size_t(rgba.bytesPerLine()), rgba.constBits()});
}

// `box` is in points and the image is in pixels, so each edge is multiplied by `scale`: at scale
// 2, a box from y 10 to 20 scans pixel rows 20 to 39. A pixel counts when each of its channels is
// within 3 of the target, which allows for rounding when a float colour is stored in 8 bits.
bool hasColourNear(const QImage& image, QRectF box, const QColor& colour, double scale) {
    for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y)
        for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 3 && std::abs(c.green() - colour.green()) <= 3 &&
                std::abs(c.blue() - colour.blue()) <= 3)
                return true;
        }
    return false;
}

TEST(ReconnectRender, DrawsThreeSampleRowsInLightAndDark) {
    QMReconnectModel model({"Murmelo", "murmelo"}, sampleRows(), "Kim's MacBook Pro", {{"ax", "Allowed"}});
    model.refresh();
    QMReconnectViewWidget widget(model, [](bool) { return platform::Color::sRGB(0.79, 0.64, 0.29); }, [] {});
    widget.drawnButtons = true;
    platform::Symbols::resetLog();
    // These are the same components as V::connectedGreen, so the row's check mark can be found by
    // its colour.
    const QColor green = QColor::fromRgbF(0.2f, 0.66f, 0.33f);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // At scale 2 the image is twice the window's point size, so 1080 pixels corresponds to 540
        // points.
        const QImage image = widget.render(dark, 2);
        EXPECT_EQ(image.width(), 1080);
        const std::string path =
            platform::Paths::temporaryDirectory() + "/reconnect-" + (dark ? "dark" : "light") + ".png";
        // The checks below read the saved PNG back instead of using `image`, so they test what the
        // file actually holds.
        ASSERT_TRUE(image.save(QString::fromStdString(path)));
        const QImage read(QString::fromStdString(path));
        ASSERT_FALSE(read.isNull());
        // geometry gives rects in points and in row order; each trailing entry pairs a row with
        // its trailing box.
        const auto g = widget.geometry(dark);
        ASSERT_EQ(g.trailing.size(), 3u);
        // The green is looked for only inside each row's trailing box, so it must be in the first
        // (connected) row and missing from the third.
        EXPECT_TRUE(hasColourNear(read, g.trailing[0].second, green, 2));   // the connected account
        EXPECT_FALSE(hasColourNear(read, g.trailing[2].second, green, 2));  // accessibility needs a fix
        // There are two fix buttons because two of the three rows need action.
        EXPECT_EQ(g.fixButtons.size(), 2u);
        // Comparing with optional(0) fails both on a count above zero and on nullopt, the result
        // for a layout that cannot be read.
        EXPECT_EQ(placeholderCount(read), std::optional<size_t>(0));
    }
    // Every symbol the window and its rows ask for is drawn, none boxed.
    EXPECT_EQ(platform::Symbols::unknownNames(), std::vector<std::string>{});
}

TEST(ReconnectRender, PressesReachTheFixAndDone) {
    auto fixes = std::make_shared<int>(0);
    QMReconnectModel model({"Murmelo", "murmelo"}, sampleRows(fixes), std::nullopt);
    model.refresh();
    int done = 0;
    // The Done callback counts its calls; the accent lambda returns the same colour in both
    // appearances.
    QMReconnectViewWidget widget(model, [](bool) { return platform::Color::controlAccent(); }, [&] { ++done; });
    const auto g = widget.geometry(false);
    const auto press = [&](QPointF at) {
        QMouseEvent e(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &e);
    };
    // fixButtons pairs ids with rects, and the last one must belong to the row that holds the
    // counter before it is pressed.
    ASSERT_EQ(g.fixButtons.back().first, "ax");
    press(g.fixButtons.back().second.center());
    EXPECT_EQ(*fixes, 1);
    press(g.done.center());
    EXPECT_EQ(done, 1);
    // A press away from every button must change neither counter.
    press(QPointF(2, 2));  // nothing there
    EXPECT_EQ(*fixes, 1);
    EXPECT_EQ(done, 1);
}

TEST(ReconnectRender, ASecondLineWrapsToTwoLinesAtMost) {
    // Builds a one-row model and returns its light-appearance window height, so any difference
    // between calls comes from that row's text alone.
    const auto heightWith = [](const std::string& label, const std::string& title = "Accessibility") {
        QMReconnectModel model({"Murmelo", "murmelo"},
                               {sample("ax", title, "accessibility", "Allow", "", QMReconnectStatus::needsAction(label))},
                               std::nullopt);
        model.refresh();
        QMReconnectViewWidget widget(model, [](bool) { return platform::Color::controlAccent(); }, [] {});
        return widget.geometry(false).height;
    };
    std::string long200, long600;
    // 20 and 60 copies of a 10-character word give 200 and 600 characters: one needs a second
    // line, the other would need many.
    for (int i = 0; i < 20; ++i) long200 += "Reconnect ";
    for (int i = 0; i < 60; ++i) long600 += "Reconnect ";
    const double short1 = heightWith("Off"), two = heightWith(long200), many = heightWith(long600);
    EXPECT_GT(two, short1);   // the row grew for its second line
    EXPECT_EQ(many, two);     // and never past two
    // A title of 200 W's leaves the height unchanged, because titles are cut to one line instead
    // of wrapped.
    EXPECT_EQ(heightWith("Off", std::string(200, 'W')), short1);  // a long title is cut, not wrapped
}

TEST(ReconnectRender, NativeButtonsLeaveThePlaceholderInARender) {
    QMReconnectModel model({"Murmelo", "murmelo"}, sampleRows(), std::nullopt);
    model.refresh();
    // The same checks run for the system accent and for a gold accent.
    for (auto accent : {platform::Color::controlAccent(), platform::Color::sRGB(0.79, 0.64, 0.29)}) {
        QMReconnectViewWidget widget(model, [accent](bool) { return accent; }, [] {});
        // value_or(0) turns an unreadable layout into 0, so such a layout also fails EXPECT_GT.
        EXPECT_GT(placeholderCount(widget.render(false)).value_or(0), 0u);
        widget.drawnButtons = true;
        // Turning on drawnButtons on the same widget must leave no placeholder pixels, in light
        // and in dark.
        EXPECT_EQ(placeholderCount(widget.render(false)), std::optional<size_t>(0));
        EXPECT_EQ(placeholderCount(widget.render(true)), std::optional<size_t>(0));
    }
    // On screen the system draws them: no placeholder in the window's own painting.
    QMReconnectViewWidget onScreen(model, [](bool) { return platform::Color::controlAccent(); }, [] {});
    // grab() captures the widget's own on-screen painting, not an offscreen render.
    EXPECT_EQ(placeholderCount(onScreen.grab().toImage()), std::optional<size_t>(0));
}

}  // namespace
