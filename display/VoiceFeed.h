#pragma once
// The one hand-off of microphone levels from the capture thread to the display: levels pushed and not
// yet taken (the newest 8), and when it was last fed, on the media clock.
#include <mutex>
#include <vector>

namespace murmelo {

class VoiceFeed {
public:
    static constexpr size_t defaultCap = 8;
    explicit VoiceFeed(size_t cap = defaultCap) : cap_(cap) {}
    static VoiceFeed& shared();
    // The media clock: monotonic seconds.
    static double mediaTime();

    void push(const std::vector<float>& levels, double now);
    void push(const std::vector<float>& levels) { push(levels, mediaTime()); }
    std::vector<float> take();
    bool fedRecently(double now) const;
    bool fedRecently() const { return fedRecently(mediaTime()); }
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<float> waiting_;
    double last_ = -1;  // never fed
    size_t cap_;
};

}  // namespace murmelo
