/*
 * Passes microphone levels between threads under one mutex: push() appends and trims, take() hands
 * over everything waiting, and last_ records the time of the last push.
 */
#include "display/VoiceFeed.h"

#include "platform/Clock.h"

namespace murmelo {

VoiceFeed& VoiceFeed::shared() {
    static VoiceFeed feed;
    return feed;
}

double VoiceFeed::mediaTime() { return platform::Clock::monotonic(); }

void VoiceFeed::push(const std::vector<float>& levels, double now) {
    std::lock_guard<std::mutex> g(lock_);
    waiting_.insert(waiting_.end(), levels.begin(), levels.end());
    // Keeps only the newest cap_ levels: pushing 20 into a cap of 8 drops the first 12.
    if (waiting_.size() > cap_) waiting_.erase(waiting_.begin(), waiting_.end() - static_cast<long>(cap_));
    last_ = now;
}

std::vector<float> VoiceFeed::take() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<float> out;
    out.swap(waiting_);
    return out;
}

bool VoiceFeed::fedRecently(double now) const {
    std::lock_guard<std::mutex> g(lock_);
    // Recent means fed within the last half second; -1 marks a feed that was never fed.
    return last_ >= 0 && now - last_ < 0.5;
}

void VoiceFeed::clear() {
    std::lock_guard<std::mutex> g(lock_);
    waiting_.clear();
    last_ = -1;
}

}  // namespace murmelo
