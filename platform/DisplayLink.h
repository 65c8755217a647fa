#pragma once
// The screen's display link: calls its target once per screen refresh with the frame's timestamp, on
// the thread that runs it. Under the real clock a running link ticks at 60 Hz with steady timestamps;
// under the virtual clock it ticks only when a test hands it a frame with step(), which waits until
// the callback has run on the link's own thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Screens.h"

namespace platform {

class DisplayLink {
public:
    using Callback = std::function<void(DisplayLink& link, double timestamp)>;
    static constexpr double refreshRate = 60;

    static std::shared_ptr<DisplayLink> make(const Screen& screen, Callback callback);
    ~DisplayLink();

    const Screen& screen() const { return screen_; }
    // The timestamp of the frame being delivered (monotonic seconds).
    double timestamp() const;

    // Runs the link's loop on the calling thread until stop(); the callback runs on this thread.
    void run();
    // Stops the loop run() is in (or the next one, when run() has not begun yet).
    void stop();
    // No further callbacks, ever.
    void invalidate();
    bool isRunning() const;
    bool isValid() const;

    // ---- script API ----
    // Hands the running loop one frame and waits until its callback returned. False (and nothing
    // delivered) when the loop is not running or the link is invalid.
    bool step(double timestamp);
    // Waits (real time, bounded) until a loop is running on this link; tests use it after a start.
    bool waitUntilRunning(double seconds = 5) const;
    // The newest link made in this process, for tests that step a link a component created.
    static std::shared_ptr<DisplayLink> newest();
    // Links made so far (observation).
    static int madeCount();

private:
    DisplayLink(Screen screen, Callback callback);
    Screen screen_;
    Callback callback_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<double> frames_;
    uint64_t delivered_ = 0, handed_ = 0;
    double timestamp_ = 0;
    bool running_ = false;
    bool stopRequested_ = false;
    bool valid_ = true;
};

// A thread with a name the product gives it ("Murmelo voice bars"). The system name is cut to the
// 15 characters Linux allows; the full name is kept for currentThreadName().
std::thread startNamedThread(std::string name, std::function<void()> body);
std::string currentThreadName();

}  // namespace platform
