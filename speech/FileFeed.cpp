/*
 * Splits a whole audio file into 0.1 s buffers of its own format. It later hands them over on a
 * detached task, each one due at a fixed offset from the feed's start.
 */
#include "speech/FileFeed.h"

#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <algorithm>

namespace murmelo::FileFeed {
using platform::PCMBuffer;

Chunks read(const std::string& url) {
    const auto data = platform::AudioFileReader::readWhole(url);  // throws the file's error
    Chunks out;
    out.format = platform::AudioFormat::standard(data.sampleRate, data.channels);
    if (!out.format) return out;
    // floor(rate x 0.1): 44100 Hz gives 4410 frames, while a rate under 10 Hz gives 0 and no
    // buffers at all.
    const auto chunk = uint32_t(data.sampleRate * 0.1);
    const size_t total = data.frames.empty() ? 0 : data.frames[0].size();
    for (size_t at = 0; chunk > 0 && at < total; at += chunk) {
        const auto n = uint32_t(std::min<size_t>(chunk, total - at));
        // Every buffer gets full chunk capacity, and only the last one's frame length shrinks:
        // 10000 frames at 4410 give 4410, 4410 and 1180.
        auto b = PCMBuffer::make(out.format, chunk);
        if (!b) break;
        for (uint32_t c = 0; c < data.channels; ++c)
            std::copy(data.frames[c].begin() + long(at), data.frames[c].begin() + long(at + n), b->floatChannelData()[c]);
        b->setFrameLength(n);
        out.buffers.push_back(b);
    }
    return out;
}

void start(std::vector<std::shared_ptr<const PCMBuffer>> buffers, std::function<bool(size_t, const PCMBuffer&)> give) {
    platform::Task::detached([buffers = std::move(buffers), give = std::move(give)] {
        const double t0 = platform::Clock::monotonic();
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (!give(i, *buffers[i])) return;
            // Deadlines are measured from t0, so time spent in give is absorbed; when the feed is
            // behind, the next buffer goes at once.
            const double wait = t0 + 0.1 * double(i + 1) - platform::Clock::monotonic();
            if (wait > 0) platform::Clock::sleep(wait);
        }
    });
}

}  // namespace murmelo::FileFeed
