// The bars driver on its own thread: a display link stepped by hand while another thread pushes
// levels, the frame step, stop and start, a stale link, no screen, and the layer layout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <vector>

#include "display/BarsDriver.h"
#include "display/PillInk.h"
#include "platform/Clock.h"
#include "platform/Screens.h"

using namespace murmelo;

namespace {
// Names of this process's threads as the system shows them.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string n;
            std::getline(f, n);
            names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

int barsThreads() {
    int n = 0;
    for (const auto& name : threadNames()) n += name == "Murmelo voice b";
    return n;
}

class BarsDriverTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Screens::reset();
    }
    void TearDown() override { platform::Screens::reset(); }
    VoiceFeed feed;
    std::shared_ptr<VoiceMotion> motion = std::make_shared<VoiceMotion>(9);
};
}  // namespace

TEST_F(BarsDriverTest, FollowsLevelsPushedFromAnotherThread) {
    auto driver = std::make_unique<BarsDriver>(9, motion, PillInk::glow(), feed);
    driver->start();
    auto link = driver->link();
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->waitUntilRunning());
    EXPECT_EQ(barsThreads(), 1);

    // The capture side pushes from its own thread, one level per frame on request, so the test follows
    // the hand-off between threads without depending on how fast either thread happens to run.
    std::atomic<int> asked{-1}, pushed{-1};
    std::atomic<bool> go{true};
    constexpr int roomFrames = 60;
    std::thread capture([&] {
        for (int i = 0; go.load(); ++i) {
            while (go.load() && asked.load() < i) std::this_thread::yield();
            if (!go.load()) break;
            const float level = i < roomFrames ? 0.004f : (i % 4 == 0 ? 0.2f : 0.1f);
            feed.push({level}, 1000 + i / 60.0);
            pushed = i;
        }
    });
    int frame = 0;
    auto pushThenStep = [&](double at) {
        asked = frame;
        while (pushed.load() < frame) std::this_thread::yield();
        ++frame;
        return link->step(at);
    };
    double ts = 1000;
    ASSERT_TRUE(pushThenStep(ts));
    EXPECT_NEAR(motion->elapsed(), 1.0 / 60, 1e-12);  // the first frame is exactly 1/60 s
    ASSERT_TRUE(pushThenStep(ts += 0.3));
    EXPECT_NEAR(motion->elapsed(), 1.0 / 60 + 0.05, 1e-12);  // a stall is cut to 0.05 s
    while (frame < roomFrames) ASSERT_TRUE(pushThenStep(ts += 1.0 / 60));
    EXPECT_LT(motion->orbLevel(), 0.1) << "the room alone raises nothing";
    int voiced = 0;
    while (motion->orbLevel() <= 0.3 && voiced < 60) {
        ASSERT_TRUE(pushThenStep(ts += 1.0 / 60));
        ++voiced;
    }
    EXPECT_LT(voiced, 60) << "the voice never reached the orb";
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(pushThenStep(ts += 1.0 / 60));
    go = false;
    capture.join();

    const BarsLayers layers = driver->host();
    EXPECT_GE(layers.commits, 122u);
    double tallest = 0;
    for (const BarLayer& b : layers.bars) {
        EXPECT_FALSE(std::isnan(b.height));
        tallest = std::max(tallest, b.height);
    }
    EXPECT_GT(tallest, 2 + 0.4 * 14);  // bar width 2, full 16: the voice raised them
    EXPECT_GT(layers.shadowOpacity, 0);
    EXPECT_EQ(layers.shadowColor, PillInk::glow());

    driver.reset();  // stops and ends the thread
    EXPECT_EQ(barsThreads(), 0);
    EXPECT_FALSE(link->step(ts + 1));
}

TEST_F(BarsDriverTest, StartIsIdempotentAndStopThenStartBeginsAfresh) {
    BarsDriver driver(9, motion, PillInk::glow(), feed);
    const int made = platform::DisplayLink::madeCount();
    driver.start();
    driver.start();
    EXPECT_EQ(platform::DisplayLink::madeCount(), made + 1);
    auto first = driver.link();
    ASSERT_TRUE(first->waitUntilRunning());
    ASSERT_TRUE(first->step(10));
    ASSERT_TRUE(first->step(10.02));
    const double before = motion->elapsed();

    driver.stop();
    EXPECT_FALSE(driver.running());
    driver.start();
    auto second = driver.link();
    ASSERT_NE(first, second);
    ASSERT_TRUE(second->waitUntilRunning());
    // The old link's thread has ended; a frame handed to it is refused.
    for (int i = 0; i < 200 && first->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(first->step(11));
    // The new link's first frame is a first frame again: 1/60 s, whatever its timestamp.
    ASSERT_TRUE(second->step(500));
    EXPECT_NEAR(motion->elapsed() - before, 1.0 / 60, 1e-12);
}

TEST_F(BarsDriverTest, AStaleLinkEndsItsOwnThread) {
    BarsDriver driver(9, motion, PillInk::glow(), feed);
    // Start and stop at once, many times: whichever way each race goes, every thread ends.
    std::vector<std::shared_ptr<platform::DisplayLink>> stale;
    for (int i = 0; i < 20; ++i) {
        driver.start();
        stale.push_back(driver.link());
        driver.stop();
    }
    driver.start();
    auto link = driver.link();
    ASSERT_TRUE(link->waitUntilRunning());
    ASSERT_TRUE(link->step(1));
    // A thread shows its name only once it runs, so one not yet scheduled would go uncounted: each
    // stale thread first reaches its end (its last act invalidates its link), then the count settles.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& s : stale) {
        ASSERT_TRUE(s);
        while (s->isValid() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(s->isValid()) << "a stale thread never ended";
    }
    while (barsThreads() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(barsThreads(), 1);
}

TEST_F(BarsDriverTest, NoScreenNoStart) {
    platform::Screens::set({});
    BarsDriver driver(9, motion, PillInk::glow(), feed);
    driver.start();
    EXPECT_FALSE(driver.running());
    EXPECT_FALSE(driver.link());
    // A given screen is used even when none is attached as main.
    driver.start(platform::Screens::builtIn());
    EXPECT_TRUE(driver.running());
    EXPECT_EQ(driver.link()->screen().name, "Built-in Display");
}

TEST_F(BarsDriverTest, PlaceLaysTheBarsOutAtOnce) {
    BarsDriver driver(3, motion, PillInk::glow(), feed);
    motion->setPhase(VoiceMotion::Phase::resting);
    for (int i = 0; i < 600; ++i) motion->advance(1.0 / 60);
    driver.place({{50, 20}, 2, 2, 16, false});
    BarsLayers l = driver.host();
    ASSERT_EQ(l.bars.size(), 3u);
    const double xs[] = {46, 50, 54};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(l.bars[i].position.x, xs[i], 1e-9);
        EXPECT_EQ(l.bars[i].position.y, 20);
        EXPECT_EQ(l.bars[i].width, 2);
        EXPECT_NEAR(l.bars[i].height, 2 + 0.04 * 14, 1e-6);
        EXPECT_EQ(l.bars[i].cornerRadius, 1);
        EXPECT_EQ(l.bars[i].opacity, 0.5);
    }
    EXPECT_EQ(l.shadowOpacity, 0);
    driver.place({{50, 20}, 2, 2, 16, true});  // upright: stacked along y, growing in x
    l = driver.host();
    EXPECT_NEAR(l.bars[0].position.y, 16, 1e-9);
    EXPECT_EQ(l.bars[0].position.x, 50);
    EXPECT_EQ(l.bars[0].height, 2);
    EXPECT_NEAR(l.bars[0].width, 2 + 0.04 * 14, 1e-6);
}
