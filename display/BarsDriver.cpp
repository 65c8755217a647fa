/*
 * Runs the bars' frame loop. start makes a display link whose callback is step, plus a worker
 * thread that runs that link only if it is still the current one. Each step drains the feed into
 * the motion, advances the motion by the clamped frame time and writes bar geometry, opacity and
 * glow into the layer state under the hand-off lock, counting one commit per draw. stop halts only
 * the current loop; reap joins worker threads, the finished ones at the next start and all of them
 * on destruction.
 */
#include "display/BarsDriver.h"

#include "display/BarLook.h"

#include <algorithm>

namespace murmelo {

BarsDriver::BarsDriver(int bars, std::shared_ptr<VoiceMotion> motion, BrandColor glow, VoiceFeed& feed)
    : motion_(std::move(motion)), feed_(feed) {
    layers_.shadowColor = glow;
    layers_.shadowRadius = 2.5;
    layers_.shadowOpacity = 0;
    // A negative bar count gives no bars.
    layers_.bars.resize(static_cast<size_t>(std::max(bars, 0)));
}

BarsDriver::~BarsDriver() {
    stop();
    // reap(true) stops, invalidates and joins every worker, finished or not, so no bars thread
    // outlives the driver.
    reap(true);
}

BarsLayers BarsDriver::host() const {
    std::lock_guard<std::mutex> g(layersLock_);
    return layers_;
}

void BarsDriver::place(const Layout& layout) {
    std::lock_guard<std::mutex> g(lock_);
    layout_ = layout;
    drawLocked(motion_->heights());
}

void BarsDriver::start(std::optional<platform::Screen> screen) {
    // Joins threads of earlier starts that have already finished; this runs before lock_ is taken.
    reap(false);
    std::unique_lock<std::mutex> g(lock_);
    if (link_) return;
    if (!screen) screen = platform::Screens::main();
    if (!screen) {
        auto all = platform::Screens::all();
        if (all.empty()) return;
        screen = all.front();
    }
    // The link calls step with itself and its timestamp; step stops any link that is no longer
    // link_.
    auto link = platform::DisplayLink::make(*screen, [this](platform::DisplayLink& l, double ts) { step(l, ts); });
    link_ = link;
    lastTime_ = 0;
    g.unlock();

    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t = platform::startNamedThread(threadName, [this, link, done] {
        std::unique_lock<std::mutex> l(lock_);
        // A stop or another start between the unlock above and here replaces link_; this thread
        // then never runs its link.
        if (link_ == link) {
            loop_ = link;
            l.unlock();
            link->run();
        } else {
            l.unlock();
        }
        link->invalidate();
        // done is set only after invalidate, so reap(false) joins only threads that are past their
        // link.
        done->store(true);
    });
    std::lock_guard<std::mutex> w(workersLock_);
    // The worker is recorded after its thread has started; if that thread has already finished, a
    // later reap joins it.
    workers_.push_back({std::move(t), link, done});
}

void BarsDriver::stop() {
    std::shared_ptr<platform::DisplayLink> loop;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The loop is taken out under lock_ but stopped after the lock is released, since step
        // holds lock_ for a whole frame.
        loop = std::move(loop_);
        loop_.reset();
        link_.reset();
    }
    if (loop) loop->stop();
}

bool BarsDriver::running() const {
    std::lock_guard<std::mutex> g(lock_);
    return link_ != nullptr;
}

std::shared_ptr<platform::DisplayLink> BarsDriver::link() const {
    std::lock_guard<std::mutex> g(lock_);
    return link_;
}

void BarsDriver::reap(bool all) {
    // Takes the finished workers, or every worker when all is true, out of the list under
    // workersLock_, then stops, invalidates and joins them with no lock held; a worker takes lock_
    // when it starts.
    std::vector<Worker> ending;
    {
        std::lock_guard<std::mutex> w(workersLock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (all || it->done->load()) {
                ending.push_back(std::move(*it));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : ending) {
        // A stale loop still waiting for a frame ends here rather than on a frame that never comes.
        w.link->stop();
        w.link->invalidate();
        if (w.thread.joinable()) w.thread.join();
    }
}

void BarsDriver::step(platform::DisplayLink& link, double now) {
    std::lock_guard<std::mutex> g(lock_);
    if (!link_ || link_.get() != &link) {
        link.stop();  // a stale link of an earlier start: its thread ends
        return;
    }
    double dt = 1.0 / 60;
    // The first frame uses 1/60 s; later gaps are clamped to 0–0.05 s, so a frame after a 0.2 s
    // stall advances the motion by only 0.05 s.
    if (lastTime_ != 0) dt = std::clamp(now - lastTime_, 0.0, 0.05);
    lastTime_ = now;
    const std::vector<float> levels = feed_.take();
    motion_->push(levels);
    drawLocked(motion_->advance(dt));
}

void BarsDriver::drawLocked(const std::vector<double>& heights) {
    const VoiceMotion::Phase phase = motion_->phase();
    const double time = motion_->elapsed();
    std::lock_guard<std::mutex> g(layersLock_);
    const size_t n = layers_.bars.size();
    const Layout& L = layout_;
    // Example: 5 bars of width 2 with gap 2 give row 10 + 8 = 18 and pitch 4; bar 0's offset is 1
    // − 9 = −8 and bar 4's is 1 + 16 − 9 = 8, so the row is centred on center.
    const double row = L.barWidth * n + L.gap * (n > 0 ? n - 1 : 0);
    const double pitch = L.barWidth + L.gap;
    // Bars beyond the length of heights keep their earlier state.
    for (size_t i = 0; i < n && i < heights.size(); ++i) {
        BarLayer& b = layers_.bars[i];
        const double length = BarLook::height(heights[i], L.barWidth, L.full);
        b.width = L.upright ? length : L.barWidth;
        b.height = L.upright ? L.barWidth : length;
        const double offset = L.barWidth / 2 + pitch * i - row / 2;
        b.position = L.upright ? Point{L.center.x, L.center.y + offset} : Point{L.center.x + offset, L.center.y};
        b.cornerRadius = L.barWidth / 2;
        b.opacity = BarLook::alpha(heights[i], static_cast<int>(i), phase, time);
    }
    layers_.shadowOpacity = BarLook::glow(heights, phase);
    ++layers_.commits;
}

}  // namespace murmelo
