// The drag helper's file drag source on the stand-ins: one drag per press beyond 3 points, the real
// path on the pasteboard, Finder's reveal, the operations per target and the first click on the panel.
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMFileDragSource.h"
#include "draghelper/QMFileDragSourceView.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/DraggingSession.h"
#include "platform/InstalledApps.h"
#include "platform/Menu.h"
#include "platform/URLOpener.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace murmelo {
namespace {

using platform::AppEventType;
using platform::MouseEvent;
namespace Sessions = platform::DraggingSessions;

// Tests the file drag source view. A press starts at most one dragging session, and only after the
// pointer moves more than three points from where it went down. The session carries a single
// file-URL item whose path reads back exactly, with a 48-point image centred on the pointer in
// view coordinates. The tests also cover percent-encoding, the operation offered per drop target,
// the right-click "Show in Finder" menu, the inert view without a file, updates from a new source,
// and a first press on the inactive panel. event builds a mouse event with only its type and
// window location set, and the fixture clears the session, URL-opener and context-menu records
// around each test.
MouseEvent event(AppEventType type, double x, double y) {
    MouseEvent e;
    e.type = type;
    e.locationInWindow = {x, y};
    return e;
}

class FileDragSource : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // These recorders are shared across tests, so clearing them keeps one test's sessions, reveals
    // and menus from reaching the next.
    static void clear() {
        Sessions::reset();
        platform::URLOpener::reset();
        platform::ContextMenus::reset();
    }
    // The path the receiver reads back from the dropped string.
    static std::string readBack(const platform::Pasteboard::Item& item) {
        EXPECT_EQ(item.size(), 1u);
        EXPECT_EQ(item.at(0).first, "public.file-url");
        // Strict parsing rejects unencoded spaces, quotes and other characters that need encoding,
        // so the path only reads back if the item's text was properly percent-encoded.
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(item.at(0).second), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << item.at(0).second;
        EXPECT_TRUE(url.isLocalFile()) << item.at(0).second;
        return url.toLocalFile().toStdString();
    }
};

TEST_F(FileDragSource, APressStartsOneDragOnlyOnceItMovesMoreThanThreePoints) {
    struct Row {
        double dx, dy;
        bool starts;
    };
    // The move must be strictly longer than 3 points. (3, 0), (0, -3) and (1.8, 2.4) are exactly 3
    // long, since 1.8² + 2.4² = 9, so they start nothing. (3.0001, 0) and (2.5, 2.5), about 3.54
    // long, each start a drag.
    for (const Row& r : {Row{3, 0, false}, Row{0, -3, false}, Row{1.8, 2.4, false}, Row{3.0001, 0, true},
                         Row{3.5, 0, true}, Row{2.5, 2.5, true}}) {
        Sessions::reset();
        QMFileDragSourceView view({0, 0, 300, 48});
        view.url = "/Applications/Example.app";
        view.mouseDown(event(AppEventType::leftMouseDown, 100, 20));
        view.mouseDragged(event(AppEventType::leftMouseDragged, 100 + r.dx, 20 + r.dy));
        EXPECT_EQ(Sessions::sessions().size(), r.starts ? 1u : 0u) << r.dx << "," << r.dy;
        // downAt is cleared once a drag starts and kept while the press is still pending.
        EXPECT_EQ(view.downAt.has_value(), !r.starts) << "a press that started nothing stays pending";
        // Later drag events of the same press start nothing more.
        view.mouseDragged(event(AppEventType::leftMouseDragged, 160, 40));
        EXPECT_EQ(Sessions::sessions().size(), 1u);
        view.mouseDragged(event(AppEventType::leftMouseDragged, 200, 40));
        EXPECT_EQ(Sessions::sessions().size(), 1u);
    }
}

TEST_F(FileDragSource, NoPressNoDrag) {
    QMFileDragSourceView view({0, 0, 300, 48});
    view.url = "/Applications/Example.app";
    view.mouseDragged(event(AppEventType::leftMouseDragged, 50, 20));
    // The drag before the press is ignored, and the mouse-up ends the press, so the later drag
    // finds nothing pending.
    view.mouseDown(event(AppEventType::leftMouseDown, 10, 10));
    view.mouseUp(event(AppEventType::leftMouseUp, 10, 10));
    view.mouseDragged(event(AppEventType::leftMouseDragged, 50, 20));
    EXPECT_TRUE(Sessions::sessions().empty());
    EXPECT_FALSE(view.downAt);
}

TEST_F(FileDragSource, TheDragCarriesTheRealPathAndTheIconCentredOnThePointer) {
    // The paths cover spaces, quotes, percent and hash signs, hidden directories and non-ASCII
    // letters, which must all survive the round trip.
    for (const std::string& path : std::vector<std::string>{std::string("/Applications/Example.app"),
                                   std::string("/Users/x/.local/share/named-procs/QM Capture/bin/QM Capture"),
                                   std::string("/Users/x/My \"quoted\" 100% #1 app.app"),
                                   std::string("/Users/x/Programme/Übersetzer Ärger.app")}) {
        Sessions::reset();
        platform::AppWindow window({0, 0, 380, 84}, platform::WindowStyle::nonactivatingPanel, true);
        // The holder at (20, 10) and the view at (5, 6) offset the window point (104, 40) by 25
        // and 16, which gives the view point (79, 24).
        auto& holder = window.contentView()->addSubview(std::make_unique<platform::View>("NSView", platform::View::Kind::plain,
                                                                                         platform::Rect{20, 10, 340, 60}));
        auto& view = static_cast<QMFileDragSourceView&>(
            holder.addSubview(QMFileDragSource{path}.makeView({5, 6, 300, 48})));
        view.mouseDown(event(AppEventType::leftMouseDown, 100, 40));
        view.mouseDragged(event(AppEventType::leftMouseDragged, 104, 40));
        const auto sessions = Sessions::sessions();
        ASSERT_EQ(sessions.size(), 1u) << path;
        ASSERT_EQ(sessions[0].items.size(), 1u);
        EXPECT_EQ(readBack(sessions[0].items[0]), path);
        EXPECT_EQ(sessions[0].source, &view);
        // The session records the drag event that crossed the threshold, not the press.
        EXPECT_EQ(sessions[0].event.locationInWindow.x, 104);
        // The window point (104, 40) is (79, 24) in the view: the 48-point image sits on it.
        const platform::Rect f = sessions[0].image.frame;
        // The image origin is the view point minus half of the 48-point size on each axis.
        EXPECT_EQ(f.x, 79 - 24);
        EXPECT_EQ(f.y, 24 - 24);
        EXPECT_EQ(f.width, 48);
        EXPECT_EQ(f.height, 48);
    }
}

TEST_F(FileDragSource, TheFileURLIsPercentEncodedOnlyWhereAPathMustBe) {
    EXPECT_EQ(QMFileDragSourceView::fileURLString("/Applications/Example.app"), "file:///Applications/Example.app");
    // Only characters a path cannot carry are encoded: a space becomes %20, # becomes %23, %
    // becomes %25 and " becomes %22, while the slashes stay. Ü becomes its UTF-8 bytes %C3%9C.
    EXPECT_EQ(QMFileDragSourceView::fileURLString("/a b/#%\"x\".app"), "file:///a%20b/%23%25%22x%22.app");
    EXPECT_EQ(QMFileDragSourceView::fileURLString("/Ü"), "file:///%C3%9C");
    EXPECT_EQ(QMFileDragSourceView::pasteboardItem("/x").size(), 1u);
}

TEST_F(FileDragSource, OurOwnWindowsAreOfferedNothingSystemSettingsAndFinderCopyLinkAndGeneric) {
    QMFileDragSourceView view({0, 0, 300, 48});
    view.url = "/Applications/Example.app";
    struct Row {
        Sessions::Target target;
        uint64_t operation;
    };
    // The helper's own windows get operation 0 and receive no items, while System Settings and
    // Finder get the full file URL.
    for (const Row& r : {Row{Sessions::Target::ownWindow, 0}, Row{Sessions::Target::settingsList, 7},
                         Row{Sessions::Target::finder, 7}}) {
        // Each row starts a fresh press and drag, and dropLatest drops the newest session on that
        // row's target.
        view.mouseDown(event(AppEventType::leftMouseDown, 10, 10));
        view.mouseDragged(event(AppEventType::leftMouseDragged, 20, 10));
        const auto drop = Sessions::dropLatest(r.target);
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->operation, r.operation);
        EXPECT_EQ(drop->received.empty(), r.operation == 0);
        if (!drop->received.empty()) {
            EXPECT_EQ(readBack(drop->received[0]), "/Applications/Example.app");
        }
    }
}

TEST_F(FileDragSource, RightClickOffersShowInFinderWhichRevealsExactlyThatFile) {
    QMFileDragSourceView view({0, 0, 300, 48});
    view.url = "/Users/x/gone/Example.app";  // no longer there: the request is still made
    view.rightMouseDown(event(AppEventType::rightMouseDown, 10, 10));
    auto menu = platform::ContextMenus::last();
    ASSERT_TRUE(menu);
    EXPECT_EQ(platform::ContextMenus::lastViewClass(), "QMFileDragSourceView");
    ASSERT_EQ(menu->items().size(), 1u);
    EXPECT_EQ(menu->items()[0]->title, "Show in Finder");
    // The menu item has no key equivalent, only the click.
    EXPECT_TRUE(menu->items()[0]->keyEquivalent.empty());
    EXPECT_TRUE(platform::ContextMenus::choose("Show in Finder"));
    EXPECT_EQ(platform::URLOpener::revealed(), (std::vector<std::vector<std::string>>{{"/Users/x/gone/Example.app"}}));
    // The source view shows the menu itself, so this right click is not passed on.
    EXPECT_EQ(view.rightClicksPassedOn, 0);
}

TEST_F(FileDragSource, WithoutAFileTheViewIsInert) {
    QMFileDragSourceView view({0, 0, 300, 48});
    // With no url set, a press and a long drag start no session.
    view.mouseDown(event(AppEventType::leftMouseDown, 10, 10));
    view.mouseDragged(event(AppEventType::leftMouseDragged, 60, 10));
    EXPECT_TRUE(Sessions::sessions().empty());
    view.rightMouseDown(event(AppEventType::rightMouseDown, 10, 10));
    EXPECT_FALSE(platform::ContextMenus::last());
    // Without a file, the right click shows no menu and is passed on instead.
    EXPECT_EQ(view.rightClicksPassedOn, 1);
    view.showInFinder();
    EXPECT_TRUE(platform::URLOpener::revealed().empty());
}

TEST_F(FileDragSource, TheUpdateGivesTheViewTheCurrentFile) {
    QMFileDragSource source{"/Applications/One.app"};
    auto view = source.makeView({0, 0, 10, 10});
    EXPECT_EQ(view->url, "/Applications/One.app");
    // Updating from a new source replaces the existing view's url instead of making a new view.
    QMFileDragSource{"/Applications/Two.app"}.updateView(*view);
    EXPECT_EQ(view->url, "/Applications/Two.app");
}

TEST_F(FileDragSource, TheFirstPressOnTheInactivePanelCountsWithoutAnActivatingClick) {
    platform::AppWindow front({0, 0, 400, 300}, platform::WindowStyle::titled);
    front.makeKeyAndOrderFront();
    QMDragHelperPanel panel({0, 0, 380, 84}, platform::WindowStyle::nonactivatingPanel);
    panel.orderFront();
    auto& view = static_cast<QMFileDragSourceView&>(
        panel.contentView()->addSubview(QMFileDragSource{"/Applications/Example.app"}.makeView({0, 0, 380, 84})));
    MouseEvent down = event(AppEventType::leftMouseDown, 40, 40);
    down.windowNumber = panel.windowNumber();
    // The event goes through the panel while it is not key, and the press still reaches the drag
    // source without a separate activating click.
    panel.sendEvent(down);
    ASSERT_TRUE(view.downAt) << "the press reached the drag source";
    MouseEvent drag = event(AppEventType::leftMouseDragged, 40, 60);
    drag.windowNumber = panel.windowNumber();
    panel.sendEvent(drag);
    EXPECT_EQ(Sessions::sessions().size(), 1u);
    // Starting the drag from the non-activating panel leaves key focus with the front window.
    EXPECT_TRUE(front.isKey()) << "the window in front keeps the keyboard";
}

}  // namespace
}  // namespace murmelo
