// The desktop's window table and its two faces: the window-server list (titles only with the grant,
// desktop elements and hidden windows left out, a failing read) and the screen-capture stand-in's
// shareable content and one-window capture (sizes, image sources over time, failures, the log). Then
// the scripted text recognizer's rules.
#include "platform/WindowList.h"

#include <gtest/gtest.h>

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Privacy.h"
#include "platform/ScreenCapture.h"
#include "platform/TextRecognizer.h"

namespace platform {
namespace {

namespace SC = ScreenCapture;

// Runs on the virtual clock, so Script::after steps fire only when the case calls Clock::advance.
// Screen capture starts granted, and cases that test refusal deny it themselves.
class WindowListTest : public testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual();
        Privacy::Script::reset();
        Privacy::Script::set(Privacy::screenCapture, Privacy::State::granted);
        WindowList::Script::reset();
        SC::Script::reset();
    }
    // The other applications' windows and the capture script stay with this case: a later case reading
    // the desktop would find them.
    void TearDown() override {
        WindowList::Script::reset();
        SC::Script::reset();
    }
    // Builds another application's window entry. Every entry shares owner pid 900, and the bundle
    // id is made from the app name, so "Zoom" gives "com.example.Zoom".
    static WindowList::Entry entry(std::string app, std::string title, Rect frame = {0, 0, 800, 600}) {
        WindowList::Entry e;
        e.ownerPID = 900;
        e.ownerName = std::move(app);
        e.bundleIdentifier = "com.example." + e.ownerName;
        e.title = std::move(title);
        e.frame = frame;
        return e;
    }
    // Linear search by window number. The returned pointer points into list and is valid only
    // while that vector lives.
    static const WindowList::ServerWindow* byNumber(const std::vector<WindowList::ServerWindow>& list, uint32_t n) {
        for (const auto& w : list)
            if (w.number == n) return &w;
        return nullptr;
    }
};

TEST_F(WindowListTest, ChangesApplyAtOnceOrAtTheirTimeAndNumbersOnlyGrow) {
    const uint32_t a = WindowList::Script::add(entry("Notes", "List"));
    AppWindow ours({10, 10, 300, 200}, WindowStyle::titled);
    ours.setTitle("Murmelo Settings");
    ours.orderFront();
    const uint32_t b = WindowList::Script::add(entry("Zoom", "Zoom Meeting"));
    // a, then our own window, then b take numbers from one counter, so they rise in that order.
    EXPECT_LT(a, uint32_t(ours.windowNumber()));
    EXPECT_LT(uint32_t(ours.windowNumber()), b) << "one counter for ours and theirs";

    auto all = WindowList::all();
    ASSERT_EQ(all.size(), 3u);
    // Newest first: b, then ours, then a.
    EXPECT_EQ(all[0].number, b) << "newest first";
    EXPECT_TRUE(all[1].ours);
    EXPECT_EQ(all[1].title, "Murmelo Settings");

    // move, resize and retitle take effect at once. The two after steps are only scheduled, at 3
    // and 5 seconds of virtual time.
    WindowList::Script::move(a, {50, 60});
    WindowList::Script::resize(a, 1024, 768);
    WindowList::Script::retitle(a, "Groceries");
    WindowList::Script::after(5, [b] { WindowList::Script::close(b); });
    WindowList::Script::after(3, [a] { WindowList::Script::setOnScreen(a, false); });
    auto e = WindowList::find(a);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->frame.x, 50);
    EXPECT_EQ(e->frame.y, 60);
    EXPECT_EQ(e->frame.width, 1024);
    EXPECT_EQ(e->title, "Groceries");
    EXPECT_TRUE(e->onScreen);
    // At 3 seconds a goes off screen but can still be found. At 5 seconds b is closed and find no
    // longer returns it.
    Clock::advance(3);
    EXPECT_FALSE(WindowList::find(a)->onScreen);
    EXPECT_TRUE(WindowList::find(b));
    Clock::advance(2);
    EXPECT_FALSE(WindowList::find(b));
    const uint32_t c = WindowList::Script::add(entry("Zoom", "Zoom Meeting"));
    // c is taken after b closed and must be larger, so closed windows free no numbers.
    EXPECT_GT(c, b) << "a closed window's number is not reused";
}

TEST_F(WindowListTest, TheServerListShowsOtherAppsTitlesOnlyWithTheGrant) {
    auto desktop = entry("Finder", "");
    desktop.desktopElement = true;
    // A desktop element with a very low layer, set beside it; both must be kept out of the server
    // list.
    desktop.layer = -2147483623;
    const uint32_t d = WindowList::Script::add(desktop);
    const uint32_t z = WindowList::Script::add(entry("Zoom", "Zoom Meeting"));
    auto hiddenEntry = entry("Mail", "Inbox");
    hiddenEntry.onScreen = false;
    const uint32_t h = WindowList::Script::add(hiddenEntry);
    AppWindow ours({0, 0, 300, 200}, WindowStyle::titled);
    ours.setTitle("Murmelo");
    // The level set here comes back as the server entry's layer, and the alpha value as its alpha.
    ours.setLevel(3);
    ours.setAlphaValue(0.5);
    ours.orderFront();

    // The two grant states differ only in whether other applications' titles are present. Desktop
    // elements and off-screen windows are left out in both, and our own title is shown in both.
    for (bool granted : {true, false}) {
        Privacy::Script::set(Privacy::screenCapture, granted ? Privacy::State::granted : Privacy::State::denied);
        const auto list = WindowList::serverList();
        ASSERT_TRUE(list);
        EXPECT_FALSE(byNumber(*list, d)) << "desktop elements left out";
        EXPECT_FALSE(byNumber(*list, h)) << "off screen left out";
        const auto* zoom = byNumber(*list, z);
        ASSERT_TRUE(zoom);
        EXPECT_EQ(zoom->ownerName, "Zoom");
        EXPECT_EQ(zoom->ownerPID, 900);
        EXPECT_EQ(zoom->name, granted ? std::optional<std::string>("Zoom Meeting") : std::nullopt);
        const auto* mine = byNumber(*list, uint32_t(ours.windowNumber()));
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->name, std::optional<std::string>("Murmelo")) << "our own titles always";
        EXPECT_EQ(mine->layer, 3);
        EXPECT_EQ(mine->alpha, 0.5);
    }
    // Only the next read fails; the read after it answers again.
    WindowList::Script::failServerList();
    EXPECT_FALSE(WindowList::serverList());
    EXPECT_TRUE(WindowList::serverList()) << "one failure only";
    ours.orderOut();
    // Once ordered out, our window no longer appears in the server list.
    EXPECT_FALSE(byNumber(*WindowList::serverList(), uint32_t(ours.windowNumber()))) << "ordered out";
}

TEST_F(WindowListTest, ShareableContentComesFromTheTableAndIsRefusedWithoutTheGrant) {
    auto desktop = entry("Finder", "");
    desktop.desktopElement = true;
    const uint32_t d = WindowList::Script::add(desktop);
    auto hiddenEntry = entry("Mail", "Inbox");
    hiddenEntry.onScreen = false;
    const uint32_t h = WindowList::Script::add(hiddenEntry);
    const uint32_t z = WindowList::Script::add(entry("Zoom", "Zoom Meeting"));
    auto numbers = [](const SC::ShareableContent& c) {
        std::vector<uint32_t> n;
        for (const auto& w : c.windows) n.push_back(w.windowID);
        return n;
    };
    // The numbers come newest first, as z, h, d. The expectations show the first flag leaves out
    // desktop elements and the second leaves out windows off screen; with both false all three
    // come back.
    EXPECT_EQ(numbers(SC::shareableContent(true, false)), (std::vector<uint32_t>{z, h}));
    EXPECT_EQ(numbers(SC::shareableContent(true, true)), (std::vector<uint32_t>{z}));
    EXPECT_EQ(numbers(SC::shareableContent(false, false)), (std::vector<uint32_t>{z, h, d}));
    const auto content = SC::shareableContent(true, true);
    ASSERT_TRUE(content.windows[0].owningApplication);
    EXPECT_EQ(content.windows[0].owningApplication->bundleIdentifier, "com.example.Zoom");
    EXPECT_EQ(content.windows[0].title, std::optional<std::string>("Zoom Meeting"));
    // The window's owning application must also appear in the content's application list.
    EXPECT_NE(std::find(content.applications.begin(), content.applications.end(), *content.windows[0].owningApplication),
              content.applications.end());

    // Without the grant the call throws a DomainError carrying the user-declined code instead of
    // returning content.
    Privacy::Script::set(Privacy::screenCapture, Privacy::State::denied);
    try {
        SC::shareableContent(true, false);
        FAIL() << "answered without the grant";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.code(), SC::kStreamErrorUserDeclined);
    }
}

TEST_F(WindowListTest, CaptureScalesTheWindowsPictureAndFailsLikeTheMac) {
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(64, 36, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Zoom's picture changes over virtual time. From 0 it is a red image with the text "Red
    // slide", from 10 it is video, and from 20 it is blue with no text.
    const uint32_t z = WindowList::Script::add(
        entry("Zoom", "Zoom Meeting"),
        WindowList::ImageSource::timeline({{0, WindowList::ImageSource::fromImage(red, "Red slide")},
                                           {10, WindowList::ImageSource::video()},
                                           {20, WindowList::ImageSource::fromImage(blue)}}));
    // 1600×1200 with the cursor hidden and shadows ignored; the log entries below record both
    // flags. The 64×36 source is scaled up to this size.
    const SC::ScreenshotConfiguration size{1600, 1200, false, true};
    QImage first = SC::captureWindow(z, size);
    EXPECT_EQ(first.size(), QSize(1600, 1200));
    EXPECT_EQ(first.pixelColor(800, 600), QColor(Qt::red));
    // The capture carries the source's text and its window number as image text, which the
    // scripted recognizer reads later.
    EXPECT_EQ(first.text("murmelo.text"), "Red slide");
    EXPECT_EQ(first.text("murmelo.window").toUInt(), z);

    Clock::advance(10);
    // At 10 seconds the source is video, so two captures in a row must differ.
    const QImage v1 = SC::captureWindow(z, size), v2 = SC::captureWindow(z, size);
    EXPECT_NE(v1, v2) << "video changes at every capture";
    Clock::advance(10);
    EXPECT_EQ(SC::captureWindow(z, size).pixelColor(5, 5), QColor(Qt::blue));

    // Each failure case states what it sets up, the window and configuration captured, and the
    // error code expected.
    struct Case {
        const char* what;
        std::function<void()> script;
        uint32_t window;
        SC::ScreenshotConfiguration config;
        long code;
    } cases[] = {
        {"scripted", [] { SC::Script::failCapture(DomainError(SC::kStreamErrorDomain, -3811, "x")); }, z, size, -3811},
        {"no grant", [] { Privacy::Script::set(Privacy::screenCapture, Privacy::State::denied); }, z, size,
         SC::kStreamErrorUserDeclined},
        {"closed", [] {}, 4000000, size, SC::kStreamErrorNoCaptureSource},
        {"zero size", [] {}, z, {0, 10, false, true}, SC::kStreamErrorInvalidParameter},
    };
    // The grant is restored before each case, so the earlier "no grant" case does not leak into
    // the next ones.
    for (const auto& c : cases) {
        Privacy::Script::set(Privacy::screenCapture, Privacy::State::granted);
        c.script();
        try {
            SC::captureWindow(c.window, c.config);
            ADD_FAILURE() << c.what << ": captured";
        } catch (const DomainError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
    }
    const auto log = SC::Script::captures();
    // Eight captures: four succeeded (first, v1, v2 and blue) and four failed, so log[4] is the
    // first failure, the scripted one.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_TRUE(log[0].succeeded);
    EXPECT_FALSE(log[0].showsCursor);
    EXPECT_TRUE(log[0].ignoreShadows);
    EXPECT_FALSE(log[4].succeeded);
    // The text log describes each capture by its window number and configured size.
    EXPECT_EQ(SC::Script::log().front(), "capture " + std::to_string(z) + " 1600x1200");
}

// Scripted content lines win over window lines, which win over the image's own text.
TEST_F(WindowListTest, TheScriptedRecognizerAnswersByContentThenWindowThenKnownText) {
    TextRecognizer::Script::useScripted();
    TextRecognizer::Script::reset();
    QImage a(8, 8, QImage::Format_RGB32);
    a.fill(Qt::white);
    a.setText("murmelo.window", "7");
    a.setText("murmelo.text", "Known line\nSecond");
    QImage other(8, 8, QImage::Format_RGB32);
    other.fill(Qt::black);
    using Lines = std::vector<std::string>;
    // a's own text is split at the newline into two lines.
    EXPECT_EQ(TextRecognizer::recognize(a), Lines({"Known line", "Second"}));
    // An image with nothing known gives an empty list, not a failure.
    EXPECT_EQ(TextRecognizer::recognize(other), Lines{}) << "nothing known: no lines, not a failure";
    TextRecognizer::Script::linesForWindow(7, {"window seven"});
    // Scripting lines for window 7, the number a carries, overrides its own text.
    EXPECT_EQ(TextRecognizer::recognize(a), Lines{"window seven"});
    QImage sameContent(8, 8, QImage::Format_ARGB32);
    sameContent.fill(Qt::white);
    TextRecognizer::Script::linesForContent(sameContent, {"by content"});
    // The content script was set from an ARGB32 image and a is RGB32. The match still holds
    // because the pixels compare equal, not the formats.
    EXPECT_EQ(TextRecognizer::recognize(a), Lines{"by content"}) << "same pixels in another format";
    // failNext fails exactly one call; the next call answers again.
    TextRecognizer::Script::failNext();
    EXPECT_FALSE(TextRecognizer::recognize(a));
    EXPECT_TRUE(TextRecognizer::recognize(a));
    // Switches to the real recognizer. A null image must fail there rather than give no lines.
    TextRecognizer::Script::useTesseract();
    EXPECT_FALSE(TextRecognizer::recognize(QImage())) << "the real recognizer fails on no picture";
}

}  // namespace
}  // namespace platform
