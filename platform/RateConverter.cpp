/*
 * Wraps one mono libsoxr resampler per converter, using 32-bit float samples at high quality.
 * make() checks the rates, creates the soxr state and keeps the output-to-input ratio that
 * process() uses to size its scratch buffer. Process-wide atomic counters let tests fail the next
 * make() or process() calls and count make() calls.
 */
#include "platform/RateConverter.h"

#include <soxr.h>

#include <atomic>
#include <cmath>

namespace platform {
namespace {
std::atomic<int> failMakes{0};
std::atomic<int> failProcess{0};
std::atomic<int> makes{0};

// Decrements only while the counter is positive, so each injected failure is used once even across
// threads; a failed exchange reloads n and retries.
bool takeOne(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    return false;
}
}  // namespace

std::unique_ptr<RateConverter> RateConverter::make(double inRate, double outRate) {
    ++makes;
    if (takeOne(failMakes)) return nullptr;
    // The negated range test also refuses a NaN rate, which fails every comparison.
    if (!(inRate >= minimumRate && inRate <= maximumRate) || !(outRate >= minimumRate && outRate <= maximumRate))
        return nullptr;
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s = soxr_create(inRate, outRate, 1, &err, &io, &q, nullptr);
    if (!s || err) {
        if (s) soxr_delete(s);
        return nullptr;
    }
    std::unique_ptr<RateConverter> c(new RateConverter());
    c->soxr_ = s;
    c->ratio_ = outRate / inRate;
    return c;
}

RateConverter::~RateConverter() {
    if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

bool RateConverter::process(const float* in, size_t count, std::vector<float>& out, bool last) {
    if (takeOne(failProcess)) return false;
    auto s = static_cast<soxr_t>(soxr_);
    // Room for the converted input plus 64 samples: 480 samples from 44100 to 48000 Hz give
    // ceil(522.45) + 64 = 587.
    std::vector<float> buf(size_t(std::ceil(double(count) * ratio_)) + 64);
    size_t used = 0, odone = 0;
    // soxr may take only part of the input when its output room runs short: feed the rest until all
    // of it is in, so no audio is lost between buffers.
    do {
        size_t idone = 0;
        odone = 0;
        if (soxr_process(s, in ? in + used : nullptr, count - used, &idone, buf.data(), buf.size(), &odone)) return false;
        used += idone;
        out.insert(out.end(), buf.begin(), buf.begin() + long(odone));
        // No input taken and no output given means soxr can make no progress, so the loop stops
        // rather than spinning.
        if (idone == 0 && odone == 0) break;
    } while (used < count);
    // Null input tells soxr the stream has ended; calls repeat until nothing comes out, draining
    // the filter's delayed tail.
    if (last) {
        for (;;) {
            odone = 0;
            if (soxr_process(s, nullptr, 0, nullptr, buf.data(), buf.size(), &odone)) return false;
            if (odone == 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + long(odone));
        }
    }
    return true;
}

void RateConverter::Script::failNextMakes(int n) { failMakes = n; }
void RateConverter::Script::failNextProcess(int n) { failProcess = n; }
void RateConverter::Script::reset() {
    failMakes = 0;
    failProcess = 0;
    makes = 0;
}
int RateConverter::Script::makeCalls() { return makes.load(); }

}  // namespace platform
