// The toast after a relaunch into a new version, on the virtual clock and desktop: four seconds up,
// held under the pointer, closed at once, the notes link opened, one toast at a time, never key.
#include "update/QMUpdateInk.h"
#include "update/QMUpdateToastPanel.h"
#include "update/QMUpdateToastView.h"
#include "update/QMUpdateToastWidget.h"

#include "platform/Application.h"
#include "platform/AppWindow.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/InstalledApps.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/URLOpener.h"

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace murmelo {
namespace {

namespace Toast = QMUpdateToastPanel;
using Kind = QMUpdateToastView::Kind;

// Fills a 64 by 64 image with one colour and encodes it as PNG into an in-memory buffer. The bytes
// come back as a std::string, so they can stand in for an icon's file contents in a view or an
// installed app.
std::string pngOf(QColor colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Each test starts on the virtual clock with screens, the URL opener, the bundle and the toast
// reset, so no panel, timer or opened link carries over from the test before.
class UpdateToast : public testing::Test {
protected:
    void SetUp() override {
        // On the virtual clock the toast's timer moves only when a test calls Clock::advance. That
        // is what makes boundaries such as 3.999 s against 4.001 s exact.
        platform::Clock::useVirtual();
        platform::Screens::reset();
        platform::URLOpener::reset();
        platform::Bundle::resetToDefaults();
        Toast::reset();
    }
    void TearDown() override {
        Toast::reset();
        // Posted work is drained while the virtual clock is still in use. Only after that does the
        // clock go back to real time.
        platform::RunLoop::main().drainPosted();
        platform::Screens::reset();
        platform::URLOpener::reset();
        platform::Bundle::resetToDefaults();
        platform::Clock::useReal();
    }
    // Toast::show posts the panel's construction, so a panel exists only after one pass of posted
    // main-loop work.
    static void turn() { platform::RunLoop::main().drainPosted(); }
    // The virtual clock moves first and the loop drains second. A timer whose deadline has now
    // passed therefore fires within this call.
    static void wait(double seconds) {
        platform::Clock::advance(seconds);
        turn();
    }
    // Finds the first item of the given kind in the view's row and returns the centre of its rect.
    // It relies on items() and itemRects() sharing one index order. If no such item exists, it
    // records a failure and returns a null point, so the test keeps running.
    static QPointF centreOf(Kind kind) {
        const auto items = Toast::panel()->widget->view().items();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == kind) return Toast::panel()->widget->itemRects()[i].center();
        ADD_FAILURE() << "no such item";
        return {};
    }
    // Sends only a left-button press straight to the widget at the item's centre, with the global
    // point mapped from it. The tests below expect a press alone to act, with no release.
    static void press(Kind kind) {
        QWidget* w = Toast::panel()->widget;
        const QPointF at = centreOf(kind);
        QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Entering is sent at the widget point (5, 5), and leaving as a bare Leave event. The tests
    // below check that entering pauses the close timer and leaving restarts it.
    static void hover(bool inside) {
        QWidget* w = Toast::panel()->widget;
        if (inside) {
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(w, &e);
        } else {
            QEvent e(QEvent::Leave);
            QApplication::sendEvent(w, &e);
        }
    }
};

TEST_F(UpdateToast, ShowsUntouchedForFourSecondsThenGoes) {
    const bool wasActive = platform::Application::shared().isActive();
    Toast::show("Murmelo", "2.4.0", "https://example.com/notes");
    // Right after show there is still no panel, and one exists only after a turn. The checks that
    // follow fix the window's traits: shown but not key, a nonactivating panel that floats, not
    // opaque, with a shadow and a fully transparent background. The application's active state is
    // also unchanged by showing it.
    EXPECT_EQ(Toast::panel(), nullptr) << "made on a later turn of the main loop";
    turn();
    ASSERT_NE(Toast::panel(), nullptr);
    auto* record = Toast::panel()->record.get();
    EXPECT_TRUE(record->isVisible());
    EXPECT_FALSE(record->isKey());
    EXPECT_EQ(record->styleMask(), platform::WindowStyle::nonactivatingPanel);
    EXPECT_TRUE(record->isPanel());
    EXPECT_EQ(record->level(), 25);
    EXPECT_FALSE(record->isReleasedWhenClosed());
    EXPECT_TRUE(Toast::panel()->floatingPanel);
    EXPECT_FALSE(Toast::panel()->opaque);
    EXPECT_TRUE(Toast::panel()->hasShadow);
    EXPECT_EQ(Toast::panel()->background.srgb(false)->a, 0);
    EXPECT_EQ(platform::Application::shared().isActive(), wasActive);
    wait(3.999);
    EXPECT_NE(Toast::panel(), nullptr);
    // 3.999 s plus 0.002 s is 4.001 s, which crosses the four-second deadline. Both the panel and
    // the timer are then gone.
    wait(0.002);
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_FALSE(Toast::timer());
}

TEST_F(UpdateToast, SitsTwentyFourPointsInFromTheVisibleFramesCorner) {
    struct Row {
        const char* name;
        platform::Screen screen;
    };
    // The second screen has a negative y and a visible frame smaller than its frame. Placement has
    // to use this screen's visibleFrame: its right edge lands at 1512 + 1920 - 24 = 3408, and its
    // y at -130 + 24 = -106.
    platform::Screen offset = platform::Screens::builtIn(true);
    offset.frame = {1512, -200, 1920, 1080};
    offset.visibleFrame = {1512, -130, 1920, 1010};
    for (const Row& r : {Row{"Dock shown", platform::Screens::builtIn(true)}, Row{"Dock hidden", platform::Screens::builtIn(false)},
                         Row{"second screen", offset}}) {
        // The built-in screen with the Dock stays first in the list. The toast is then checked
        // against the row's screen, the one given after it.
        platform::Screens::set({platform::Screens::builtIn(true), r.screen}, 1);
        Toast::show("Murmelo", "2.4.0", std::nullopt);
        turn();
        ASSERT_NE(Toast::panel(), nullptr) << r.name;
        const platform::Rect f = Toast::panel()->record->frame();
        const platform::Rect v = r.screen.visibleFrame;
        EXPECT_EQ(f.x + f.width, v.x + v.width - 24) << r.name;
        EXPECT_EQ(f.y, v.y + 24) << r.name;
        // Reset between rows, since a second show while a toast exists keeps the first one (see
        // TwoShowsLeaveOneToastWithTheFirstVersion).
        Toast::reset();
    }
    // Without a main screen it stays where it was made.
    platform::Screens::set({});
    Toast::show("Murmelo", "2.4.0", std::nullopt);
    turn();
    ASSERT_NE(Toast::panel(), nullptr);
    EXPECT_EQ(Toast::panel()->record->frame().x, 0);
    EXPECT_EQ(Toast::panel()->record->frame().y, 0);
}

TEST_F(UpdateToast, ThePointerHoldsItAndLeavingGivesFourSecondsMore) {
    Toast::show("Murmelo", "2.4.0", std::nullopt);
    turn();
    wait(3);
    // After 3 s the pointer comes in. The timer object is kept but no longer scheduled, so even
    // 600 s later the toast stays.
    hover(true);
    EXPECT_TRUE(Toast::timer()) << "the stopped timer is kept";
    EXPECT_FALSE(platform::RunLoop::main().isScheduled(*Toast::timer()));
    wait(600);
    ASSERT_NE(Toast::panel(), nullptr);
    // Leaving starts a full four seconds again, not the 1 s that was left: at 3.9 s it is still
    // there, and at 4.1 s it is gone.
    hover(false);
    wait(3.9);
    EXPECT_NE(Toast::panel(), nullptr);
    wait(0.2);
    EXPECT_EQ(Toast::panel(), nullptr);
}

TEST_F(UpdateToast, InAndOutWithinAMillisecondStillEndsFourSecondsLater) {
    Toast::show("Murmelo", "2.4.0", std::nullopt);
    turn();
    wait(2);
    hover(true);
    wait(0.0005);
    // Leaving 0.5 ms after entering still restarts the full four seconds, so the toast survives
    // 3.99 s and is gone at 4.01 s. A timer count of zero at the end shows the quick in and out
    // left no extra timer behind.
    hover(false);
    wait(3.99);
    EXPECT_NE(Toast::panel(), nullptr);
    wait(0.02);
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), 0u);
}

TEST_F(UpdateToast, CloseRemovesItAtOnceEvenWithTheTimerAboutToFire) {
    Toast::show("Murmelo", "2.4.0", "https://example.com/notes");
    turn();
    // The timer handle is copied now, so its schedule can still be checked after Toast::timer()
    // has been cleared.
    const auto timer = *Toast::timer();
    wait(3.999);  // about to fire
    ASSERT_NE(Toast::panel(), nullptr);
    // The close press takes the panel down at once, one millisecond before the deadline, and
    // unschedules the timer. A later turn brings nothing back, and the notes link that was given
    // is never opened.
    press(Kind::close);
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_FALSE(Toast::timer());
    EXPECT_FALSE(platform::RunLoop::main().isScheduled(timer));
    turn();
    EXPECT_EQ(Toast::panel(), nullptr);
    EXPECT_TRUE(platform::URLOpener::opened().empty());
}

TEST_F(UpdateToast, TheLinkOpensTheNotesAndLeavesTheToast) {
    Toast::show("Murmelo", "2.4.0", "https://example.com/notes?v=2.4.0");
    turn();
    // The link opens with its query string kept. The toast stays up and still does not become key.
    press(Kind::link);
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{"https://example.com/notes?v=2.4.0"});
    EXPECT_NE(Toast::panel(), nullptr);
    EXPECT_FALSE(Toast::panel()->record->isKey());
}

TEST_F(UpdateToast, OnlyWebLinksFromTheFeedAreOffered) {
    // Each of these, whether a non-web scheme, empty, lacking a host or holding a space, still
    // gets a toast, but with no notes link on it.
    for (const char* link : {"murmelo://dictate", "file:///etc/passwd", "javascript:alert(1)", "not a link", "",
                             "https://", "https://exa mple.com"}) {
        Toast::show("Murmelo", "2.4.0", std::string(link));
        turn();
        ASSERT_NE(Toast::panel(), nullptr) << link;
        EXPECT_FALSE(Toast::panel()->widget->view().notesURL) << link;
        Toast::reset();
    }
    // An upper-case HTTP scheme is accepted and kept exactly as given.
    Toast::show("Murmelo", "2.4.0", std::string("HTTP://example.com/n"));
    turn();
    EXPECT_EQ(Toast::panel()->widget->view().notesURL, "HTTP://example.com/n");
}

TEST_F(UpdateToast, TwoShowsLeaveOneToastWithTheFirstVersion) {
    const size_t windows = platform::AppWindows::all().size();
    Toast::show("Murmelo", "2.4.0", std::nullopt);
    // Both shows are posted before any turn. Only the first makes a window: one new window in all,
    // with 2.4.0 as its version.
    Toast::show("Murmelo", "2.5.0", std::nullopt);
    turn();
    ASSERT_NE(Toast::panel(), nullptr);
    EXPECT_EQ(Toast::panel()->widget->view().text(), "Murmelo updated to 2.4.0");
    EXPECT_EQ(platform::AppWindows::all().size(), windows + 1);
    wait(4.1);
    EXPECT_EQ(Toast::panel(), nullptr);
    // Once the first toast has timed out, a new show is made again, now with 2.5.0.
    Toast::show("Murmelo", "2.5.0", std::nullopt);
    turn();
    ASSERT_NE(Toast::panel(), nullptr);
    EXPECT_EQ(Toast::panel()->widget->view().version, "2.5.0");
}

TEST_F(UpdateToast, AShowFromAWorkerThreadIsMadeOnTheMainLoop) {
    std::thread worker([] { Toast::show("Murmelo", "3.0", std::nullopt); });
    worker.join();
    // The call from the worker only posts the work. The panel appears after the main loop turns,
    // not on the worker thread.
    EXPECT_EQ(Toast::panel(), nullptr);
    turn();
    ASSERT_NE(Toast::panel(), nullptr);
    EXPECT_EQ(Toast::panel()->widget->view().text(), "Murmelo updated to 3.0");
}

TEST_F(UpdateToast, TheRowLeavesOutWhatItDoesNotHave) {
    struct Row {
        const char* name;
        std::optional<std::string> icon;
        std::optional<std::string> link;
        std::vector<Kind> kinds;
    };
    const Row rows[] = {
        {"all", pngOf(Qt::red), "https://example.com", {Kind::icon, Kind::text, Kind::dot, Kind::link, Kind::close}},
        {"no link", pngOf(Qt::red), std::nullopt, {Kind::icon, Kind::text, Kind::close}},
        {"no icon", std::nullopt, "https://example.com", {Kind::text, Kind::dot, Kind::link, Kind::close}},
        {"neither", std::nullopt, std::nullopt, {Kind::text, Kind::close}},
    };
    for (const Row& r : rows) {
        QMUpdateToastView view;
        view.appName = "Murmelo";
        view.version = "2.4.0";
        view.icon = r.icon;
        view.notesURL = r.link;
        const auto items = view.items();
        std::vector<Kind> kinds;
        for (const auto& item : items) kinds.push_back(item.kind);
        EXPECT_EQ(kinds, r.kinds) << r.name;
        EXPECT_EQ(items.front().spaceBefore, 0) << r.name;
        // The first item has no space before it. Each later item has 10 points before it, and the
        // close mark has 12.
        for (size_t i = 1; i < items.size(); ++i)
            EXPECT_EQ(items[i].spaceBefore, items[i].kind == Kind::close ? 12 : 10) << r.name;
        const auto& close = items.back();
        EXPECT_EQ(close.text, "xmark");
        EXPECT_EQ(close.size, 9);
        EXPECT_TRUE(close.semibold);
        EXPECT_EQ(close.ink, QMUpdateInk::secondary());
        // The text is item 1 when an icon leads the row, and item 0 otherwise.
        const auto& text = r.icon ? items[1] : items[0];
        EXPECT_EQ(text.text, "Murmelo updated to 2.4.0");
        EXPECT_EQ(text.size, 12);
        EXPECT_TRUE(text.medium);
        if (r.link) {
            // This index lands on the dot that follows the text: item 2 with an icon, item 1
            // without. The dot takes the secondary ink.
            EXPECT_EQ(items[text.kind == Kind::text && r.icon ? 2 : 1].ink, QMUpdateInk::secondary());
        }
        // The widget takes its ideal size: padding 14 and 10 around the row.
        QMUpdateToastWidget widget(view);
        const auto& rects = widget.itemRects();
        // The left padding is exactly 14. The right padding is allowed 1 point of rounding.
        EXPECT_EQ(rects.front().left(), 14) << r.name;
        EXPECT_NEAR(widget.width() - rects.back().right(), 14, 1) << r.name;
        if (r.icon) {
            EXPECT_EQ(rects.front().size(), QSizeF(22, 22));
            // A 22-point icon plus 10 points of padding above and below gives a height of at least
            // 42.
            EXPECT_GE(widget.height(), 22 + 20);
        }
    }
}

TEST_F(UpdateToast, LongAndEmptyNamesAreShownAsGiven) {
    // An empty name and a 200-character name are both put into the sentence unchanged. The panel's
    // frame is as wide as the widget, so a long name widens the window.
    for (const std::string& name : {std::string(), std::string(200, 'M')}) {
        Toast::show(name, "", std::nullopt);
        turn();
        ASSERT_NE(Toast::panel(), nullptr);
        EXPECT_EQ(Toast::panel()->widget->view().text(), name + " updated to ");
        EXPECT_EQ(Toast::panel()->record->frame().width, Toast::panel()->widget->width());
        Toast::reset();
    }
}

TEST_F(UpdateToast, TheAppsIconLeadsTheRowWhenTheBundleHasOne) {
    // The bundle path is set to the path of an installed app that has a PNG icon. The toast's view
    // then carries that icon first in the row.
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    platform::InstalledApps::install("com.norvane.murmelo.toast", "Murmelo", std::string("/Applications/Murmelo.app"),
                                     pngOf(QColor(200, 30, 30)));
    Toast::show("Murmelo", "2.4.0", std::nullopt);
    turn();
    ASSERT_NE(Toast::panel(), nullptr);
    EXPECT_TRUE(Toast::panel()->widget->view().icon);
    EXPECT_EQ(Toast::panel()->widget->view().items().front().kind, Kind::icon);
    // The rendered icon: red pixels inside its 22-point box.
    const QImage image = Toast::panel()->widget->render(false);
    const QRectF box = Toast::panel()->widget->itemRects().front();
    // render gives an image twice the widget's size (see RendersInLightAndDarkAsTwoXPNGs), so the
    // box centre in points is doubled to reach pixels. The fill is (200, 30, 30), so its centre
    // has red above 180 and green below 60.
    const QColor centre = image.pixelColor(int(box.center().x() * 2), int(box.center().y() * 2));
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 60);
    platform::InstalledApps::uninstall("com.norvane.murmelo.toast");
}

TEST_F(UpdateToast, RendersInLightAndDarkAsTwoXPNGs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QMUpdateToastView view;
    view.appName = "Murmelo";
    view.version = "2.4.0";
    view.notesURL = "https://example.com";
    QMUpdateToastWidget widget(view);
    double groundLightness[2] = {0, 0};
    for (bool dark : {false, true}) {
        const QImage image = widget.render(dark);
        EXPECT_EQ(image.width(), widget.width() * 2);
        EXPECT_EQ(image.height(), widget.height() * 2);
        const QString path = dir.filePath(QString("toast-%1@2x.png").arg(dark ? "dark" : "light"));
        ASSERT_TRUE(image.save(path));
        // The checks read the PNG file back from disk, so they test what was saved rather than the
        // image in memory.
        const QImage back(path);
        // The rounded corner is clear; the ground just inside the padding is the material.
        EXPECT_EQ(back.pixelColor(0, 0).alpha(), 0);
        // Pixel x 14 is 7 points in, inside the 14-point padding, so it samples the background at
        // mid-height.
        const QColor ground = back.pixelColor(2 * 7, back.height() / 2);
        EXPECT_GT(ground.alpha(), 200);
        // Indexed by the bool, [0] holds the light lightness and [1] the dark. After the loop,
        // light must exceed dark by more than 0.5.
        groundLightness[dark] = ground.lightnessF();
        // Text was drawn: some pixel in the text's box differs from the ground.
        const QRectF text = widget.itemRects()[0];
        bool inked = false;
        // Walks the text box's vertical centre line in pixels and stops at the first pixel that
        // differs from the ground.
        for (int x = int(text.left() * 2); x < int(text.right() * 2) && !inked; ++x)
            inked = back.pixelColor(x, int(text.center().y() * 2)) != ground;
        EXPECT_TRUE(inked);
    }
    EXPECT_GT(groundLightness[0], groundLightness[1] + 0.5);
}

}  // namespace
}  // namespace murmelo
