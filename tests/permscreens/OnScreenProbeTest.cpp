// The on-screen probe as widgets move: a probe carried into another window follows that window only,
// one taken out of every window (itself or a container around it) reports false and stops observing,
// a window that never posts a notice keeps the flag it had, and a destroyed probe leaves no observer.
#include "permscreens/QMOnScreenProbe.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace murmelo {
namespace {

using platform::AppWindow;
using platform::WidgetWindows::attach;
using platform::WidgetWindows::detach;

// A window record with its content widget attached and shown.
struct Window {
    Window() : record({0, 0, 400, 300}, platform::WindowStyle::titled), content(std::make_unique<QWidget>()) {
        content->resize(400, 300);
        attach(content.get(), &record);
        record.orderFront();
        content->show();
    }
    ~Window() {
        detach(content.get());
        content.reset();
    }
    AppWindow record;
    std::unique_ptr<QWidget> content;
};

class OnScreenProbe : public testing::Test {
protected:
    void SetUp() override { platform::Clock::useVirtual(); }
    void TearDown() override {
        platform::RunLoop::main().drainPosted();
        platform::Clock::useReal();
    }
    static void settle() { platform::RunLoop::main().drainPosted(); }
    static size_t observers() {
        return platform::NotificationCenter::defaultCenter().observerCount(AppWindow::didChangeOcclusionStateNotification);
    }
    // A probe writing into `onScreen` through the probe's own report step.
    ProbeView* probeIn(QWidget* parent) {
        auto* probe = QMOnScreenProbe::make([this] { return onScreen; },
                                            [this](bool value) {
                                                onScreen = value;
                                                writes.push_back(value);
                                            },
                                            parent);
        probe->show();
        return probe;
    }
    bool onScreen = false;
    std::vector<bool> writes;
};

TEST_F(OnScreenProbe, ReportsOnALaterTurnAndFollowsTheWindowItIsCarriedInto) {
    const size_t before = observers();
    Window a, b;
    ProbeView* probe = probeIn(a.content.get());
    EXPECT_TRUE(writes.empty()) << "never inside the change that caused it";
    settle();
    EXPECT_EQ(writes, std::vector<bool>{true});
    EXPECT_EQ(observers(), before + 1);

    b.record.setOccluded(true);
    probe->setParent(b.content.get());  // a real move: no call of ours tells the probe
    probe->show();
    settle();
    EXPECT_EQ(writes, (std::vector<bool>{true, false}));
    EXPECT_EQ(observers(), before + 1) << "the old window's observation replaced, not added to";
    // Only the new window speaks for it now.
    a.record.setOccluded(true);
    a.record.setOccluded(false);
    settle();
    EXPECT_EQ(writes, (std::vector<bool>{true, false}));
    b.record.setOccluded(false);
    settle();
    EXPECT_EQ(writes, (std::vector<bool>{true, false, true}));
    delete probe;
    EXPECT_EQ(observers(), before) << "destruction removes the observation";
}

TEST_F(OnScreenProbe, LeavingEveryWindowReportsFalseAndStopsObserving) {
    struct Case {
        const char* name;
        bool throughContainer;  // the probe's container is taken out, not the probe itself
    };
    for (const Case c : {Case{"the probe itself", false}, Case{"a container around it", true}}) {
        SCOPED_TRACE(c.name);
        onScreen = false;
        writes.clear();
        const size_t before = observers();
        Window window;
        auto* container = new QWidget(window.content.get());
        container->show();
        ProbeView* probe = probeIn(container);
        settle();
        ASSERT_EQ(writes, std::vector<bool>{true});
        QWidget loose;  // a top level that is no window record's content
        if (c.throughContainer)
            container->setParent(&loose);
        else
            probe->setParent(&loose);
        settle();
        EXPECT_EQ(writes, (std::vector<bool>{true, false}));
        EXPECT_FALSE(probe->observer.has_value());
        EXPECT_EQ(observers(), before);
        // The old window's notices no longer reach it.
        window.record.setOccluded(true);
        window.record.setOccluded(false);
        settle();
        EXPECT_EQ(writes, (std::vector<bool>{true, false}));
        delete probe;
        delete container;
    }
}

TEST_F(OnScreenProbe, AWindowThatNeverPostsANoticeKeepsTheFlagAndADeadProbeHearsNothing) {
    Window window;
    ProbeView* probe = probeIn(window.content.get());
    settle();
    // Time passes and other windows change; this one says nothing.
    platform::AppWindow other({0, 0, 10, 10}, platform::WindowStyle::titled);
    other.orderFront();
    other.setOccluded(true);
    platform::RunLoop::main().runFor(30);
    EXPECT_EQ(writes, std::vector<bool>{true});
    EXPECT_TRUE(onScreen);
    // A report queued, then the probe destroyed before it runs.
    window.record.miniaturize();
    delete probe;
    settle();
    EXPECT_EQ(writes, std::vector<bool>{true});
}

}  // namespace
}  // namespace murmelo
