#pragma once
// A streaming rate converter (the rate part of AVAudioConverter, mono float) over libsoxr. It keeps its
// filter state from buffer to buffer, so a take converted buffer by buffer is one continuous signal.
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

class RateConverter {
public:
    // The rates a converter accepts, the range every audio reader takes. A capture with no device
    // reports a 1-channel placeholder format of 0.0001 Hz, and a hostile file header may claim 1 Hz or
    // 855 MHz (whose output buffers would be sized in gigabytes): no converter is made for those.
    static constexpr double minimumRate = 1000;
    static constexpr double maximumRate = 384000;

    // nullptr when it cannot be made (a rate outside minimumRate to maximumRate, or an injected failure).
    static std::unique_ptr<RateConverter> make(double inRate, double outRate);
    ~RateConverter();
    // Converts `in` and appends what is ready to `out`; `last` flushes the tail. False on failure.
    bool process(const float* in, size_t count, std::vector<float>& out, bool last = false);

    // Failure injection for tests.
    struct Script {
        static void failNextMakes(int n);    // the next n make() calls answer nullptr
        static void failNextProcess(int n);  // the next n process() calls answer false
        static void reset();
        static int makeCalls();              // make() calls since the last reset
    };

private:
    RateConverter() = default;
    void* soxr_ = nullptr;
    double ratio_ = 1;
};

}  // namespace platform
