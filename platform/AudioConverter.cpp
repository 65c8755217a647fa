/*
 * Converts PCM buffers by pulling blocks from the caller's input, reducing each to its first
 * channel as floats, passing them through a rate converter when the rates differ, and queuing the
 * result in pending_ until the output buffer is full. Frames that do not fit stay queued for the
 * next convert call. Two process-wide counters, set through Script, make the next convert calls
 * fail or swallow their input.
 */
#include "platform/AudioConverter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {
namespace {
std::atomic<int> failConverts{0};
std::atomic<int> yieldNothing{0};

// Decrements only while positive; compare_exchange_weak reloads n when it fails, so concurrent
// takers can never drive the counter below zero.
bool takeOne(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// The first channel of a buffer as floats, whatever its common format.
void firstChannel(const PCMBuffer& b, std::vector<float>& out) {
    const uint32_t n = b.frameLength();
    out.resize(n);
    if (b.format().channelCount == 0) return;
    if (auto f = b.floatChannelData()) {
        std::copy(f[0], f[0] + n, out.begin());
    } else if (auto i = b.int16ChannelData()) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        for (uint32_t k = 0; k < n; ++k) out[k] = float(i[0][k]) / 32768.0f;
    }
}
}  // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(std::shared_ptr<const AudioFormat> from,
                                                     std::shared_ptr<const AudioFormat> to) {
    if (!from || !to || from->channelCount == 0 || to->channelCount == 0) return nullptr;
    std::unique_ptr<AudioConverter> c(new AudioConverter());
    // Every converter goes through the rate converter's checks, so a format it refuses (the 0.0001 Hz
    // placeholder of a capture with no device) refuses the whole conversion, equal rates or not.
    auto rate = RateConverter::make(from->sampleRate, to->sampleRate);
    if (!rate) return nullptr;
    // With equal rates no rate converter is kept, and mono frames are appended to pending_
    // unchanged.
    if (from->sampleRate != to->sampleRate) c->rate_ = std::move(rate);
    c->from_ = std::move(from);
    c->to_ = std::move(to);
    return c;
}

AudioConverter::OutputStatus AudioConverter::convert(PCMBuffer& out, const InputBlock& input) {
    out.setFrameLength(0);
    if (!(out.format().sampleRate == to_->sampleRate && out.format().channelCount == to_->channelCount &&
          out.format().commonFormat == to_->commonFormat))
        return OutputStatus::error;
    // A scripted failure answers before any input is pulled, so pending_ and the input stay as
    // they were.
    if (takeOne(failConverts)) return OutputStatus::error;
    const bool swallow = takeOne(yieldNothing);
    OutputStatus status = OutputStatus::haveData;
    std::vector<float> mono;
    // Pulls input until a full output buffer is queued. End of stream flushes the rate filter's
    // tail into pending_, and an empty answer stops pulling.
    while (pending_.size() < out.frameCapacity()) {
        InputStatus is = InputStatus::noDataNow;
        auto in = input ? input(is) : nullptr;
        if (is == InputStatus::endOfStream) {
            if (rate_) rate_->process(nullptr, 0, pending_, true);
            status = OutputStatus::endOfStream;
            break;
        }
        if (is == InputStatus::noDataNow || !in) {
            status = OutputStatus::inputRanDry;
            break;
        }
        firstChannel(*in, mono);
        // Swallowed input is still pulled and dropped, so the loop keeps pulling until the input
        // runs dry or ends.
        if (swallow) continue;
        if (rate_) {
            if (!rate_->process(mono.data(), mono.size(), pending_)) return OutputStatus::error;
        } else {
            pending_.insert(pending_.end(), mono.begin(), mono.end());
        }
    }
    // For example, with a capacity of 512 and 700 pending frames, 512 are written and 188 wait for
    // the next call.
    const uint32_t n = uint32_t(std::min<size_t>(pending_.size(), out.frameCapacity()));
    for (uint32_t c = 0; c < out.format().channelCount; ++c) {
        if (auto f = out.floatChannelData()) {
            std::copy(pending_.begin(), pending_.begin() + n, f[c]);
        } else if (auto i = out.int16ChannelData()) {
            // Clip first, then scale: a loud sample saturates instead of wrapping around.
            for (uint32_t k = 0; k < n; ++k)
                i[c][k] = int16_t(std::lrint(std::clamp(std::isnan(pending_[k]) ? 0.0f : pending_[k], -1.0f, 1.0f) * 32767.0f));
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + n);
    out.setFrameLength(n);
    // Any written frame reports haveData, even at end of stream, so the caller calls again to
    // drain. The end-of-stream or ran-dry status only comes with zero frames.
    if (n > 0 && status != OutputStatus::endOfStream) return OutputStatus::haveData;
    return n > 0 ? OutputStatus::haveData : status;
}

void AudioConverter::Script::failNextConverts(int n) { failConverts = n; }
void AudioConverter::Script::yieldNothingNext(int n) { yieldNothing = n; }
void AudioConverter::Script::reset() {
    failConverts = 0;
    yieldNothing = 0;
}

}  // namespace platform
