#pragma once
// Moves a set of level bars from the screen's display link on a thread of its own ("Murmelo voice
// bars"), so the bars stay smooth while the main thread is busy. Each frame takes the waiting levels
// from the feed, advances the motion and lays the bars out as layer state. Qt objects stay on the main
// thread: the bars thread hands its layer state over under a lock and the pill paints from a copy.
//
// Locks: the driver's lock is held for a whole frame; inside it the feed's lock and the motion's lock
// are taken one after the other (then the layer hand-off lock, innermost). Nothing takes the driver's
// lock while holding the feed's or the motion's.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/Brand.h"
#include "display/Geometry.h"
#include "display/VoiceFeed.h"
#include "display/VoiceMotion.h"
#include "platform/DisplayLink.h"

namespace murmelo {

// One bar layer: bounds size, position (its centre, in the host's coordinates), corner radius, opacity.
struct BarLayer {
    double width = 0, height = 0;
    Point position;
    double cornerRadius = 0;
    double opacity = 1;
};

// The host layer: its shadow is the glow under the bars.
struct BarsLayers {
    BrandColor shadowColor;
    double shadowRadius = 2.5;
    double shadowOpacity = 0;
    std::vector<BarLayer> bars;
    uint64_t commits = 0;  // transactions committed so far
};

class BarsDriver {
public:
    static constexpr const char* threadName = "Murmelo voice bars";

    struct Layout {
        Point center{0, 0};
        double barWidth = 2;
        double gap = 2;
        double full = 16;
        bool upright = false;
    };

    BarsDriver(int bars, std::shared_ptr<VoiceMotion> motion, BrandColor glow, VoiceFeed& feed = VoiceFeed::shared());
    ~BarsDriver();
    BarsDriver(const BarsDriver&) = delete;
    BarsDriver& operator=(const BarsDriver&) = delete;

    // A copy of the layer state, for the pill to paint on the main thread.
    BarsLayers host() const;
    const std::shared_ptr<VoiceMotion>& motion() const { return motion_; }
    void place(const Layout& layout);
    // Starts the display link on `screen` (else the main screen, else the first) and the bars
    // thread; does nothing while running or when no screen is attached.
    void start(std::optional<platform::Screen> screen = std::nullopt);
    void stop();
    bool running() const;
    // The running link, for tests that step it by hand.
    std::shared_ptr<platform::DisplayLink> link() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<platform::DisplayLink> link;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void step(platform::DisplayLink& link, double timestamp);
    void drawLocked(const std::vector<double>& heights);  // needs lock_
    void reap(bool all);

    std::shared_ptr<VoiceMotion> motion_;
    VoiceFeed& feed_;
    mutable std::mutex lock_;
    std::shared_ptr<platform::DisplayLink> link_;
    std::shared_ptr<platform::DisplayLink> loop_;
    double lastTime_ = 0;
    Layout layout_;
    mutable std::mutex layersLock_;
    BarsLayers layers_;
    std::mutex workersLock_;
    std::vector<Worker> workers_;
};

}  // namespace murmelo
